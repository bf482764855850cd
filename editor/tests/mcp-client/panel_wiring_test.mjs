// Panel controls of the running headless editor whose effect the user sees, driven through synthetic UI
// input with the official MCP SDK client: where the Create menu places a cube at the viewport cursor, the
// file name Rename scene file gives a name in other scripts, the palette's build of an edited script, the
// weight of the inspector's section headings, the toasts' frames, names in every common script, the palette's
// view presets, its Open script over unsaved edits and of a file that is not text, its Go to line and Open
// in IDE, numbers typed into sliders kept within their range, and a finite camera pose after every pointer
// move.
// Usage: node panel_wiring_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture, changedPixels, decodePng, findColour } from './capture_pixels.mjs';
import { startHeadlessEditor, scriptPaths, initProject, runParts, until } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-panels-');
const clients = [];

async function startEditor(name, ...initArgs) {
  return startEditorWith({}, name, ...initArgs);
}

async function startEditorWith(env, name, ...initArgs) {
  const folder = initProject(cli, path.join(root, name), ...initArgs);
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-panels-test',
                                               env });
  clients.push(editorAt.client);
  const input = (events) => editorAt.call('zerel_ui_input', { events });
  return { ...editorAt, folder, input };
}

// 1280×800 layout of an empty project: the menu bar's Create button and its first rows.
const createMenu = [528, 30], atCursorBox = [522, 59], cubeRow = [528, 110];

// With "At the viewport cursor" ticked, a cube goes to the ground point last under the pointer, though the
// pointer is over the menu when the click comes; unticked, the next one goes to the camera target.
async function createAtViewportCursor() {
  const { call, input, client } = await startEditor('cursor', '--empty');
  const target = (await call('zerel_camera_get')).target;
  const cubes = async () => (await call('zerel_object_list')).items.filter((item) => item.primitive === 'Cube');
  const createCube = (tick) => input([
    { wait: 3 }, { move: [850, 420] }, { wait: 2 }, { move: createMenu }, { wait: 1 }, { click: createMenu },
    { wait: 2 }, ...(tick ? [{ move: atCursorBox }, { click: atCursorBox }, { wait: 1 }] : []),
    { move: cubeRow }, { click: cubeRow }, { wait: 3 }]);

  await createCube(true);
  fs.writeFileSync(path.join(artifacts, 'panels-cube-at-cursor.png'), (await capture(client, { scope: 'window' })).png);
  const [atCursor] = await cubes();
  assert.ok(atCursor, 'no cube was created');
  // The new cube is the selection, and the answer names its primary as the tool's description does.
  assert.deepEqual(await call('zerel_selection_get'), { ids: [atCursor.id], primary: atCursor.id, spawn: false });
  const placed = (await call('zerel_object_get', { id: atCursor.id })).object.transform.position;
  // The pointer was right of and below the picture's centre: on the ground, away from the target.
  assert.ok(Math.abs(placed[1]) < 1e-3, `cube at ${placed}, not on the ground`);
  assert.ok(Math.hypot(placed[0] - target[0], placed[2] - target[2]) > 1, `cube at ${placed}, target ${target}`);

  await createCube(true);  // the click unticks the option
  const second = (await cubes()).find((item) => item.id !== atCursor.id);
  assert.ok(second, 'no second cube');
  const atTarget = (await call('zerel_object_get', { id: second.id })).object.transform.position;
  assert.deepEqual(atTarget.map((v) => Math.round(v * 1000) / 1000), target.map((v) => Math.round(v * 1000) / 1000));
}

// Rename scene file keeps letters of every script, as New scene does: "Café Ünïcode" names
// Scenes/Café_Ünïcode.zerel, and the editor goes on with the renamed scene.
async function renameSceneKeepsLetters() {
  const { folder, input } = await startEditor('rename', '--empty');
  const scenes = () => fs.readdirSync(path.join(folder, 'Scenes')).filter((name) => name.endsWith('.zerel'));
  await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Rename scene file' }, { wait: 2 },
               { key: 'Enter' }, { wait: 3 }, { key: 'A', modifiers: ['ctrl'] }, { text: 'Café Ünïcode' },
               { wait: 1 }, { key: 'Enter' }, { wait: 3 }]);
  assert.deepEqual(scenes(), ['Café_Ünïcode.zerel']);
}

// The palette's "Build C# scripts" saves the edited open script first, as the Build button does, and then
// builds: the file on disk holds the edit, and the build was not refused for unsaved edits.
async function paletteBuildSavesTheScript() {
  const { folder, input, call } = await startEditor('build');
  const script = path.join(folder, 'Scripts', 'FirstPersonController.cs');
  // 1280×800 layout: the dock's Scripts tab, its one script, a point in the code view's fourth line.
  await input([{ wait: 3 }, { click: [400, 517] }, { wait: 2 }, { click: [330, 586] }, { wait: 3 },
               { click: [700, 640] }, { wait: 1 }, { text: '// edited before the build' }, { wait: 2 },
               { key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Build C# scripts' }, { wait: 2 },
               { key: 'Enter' }, { wait: 3 }]);
  assert.ok(fs.readFileSync(script, 'utf8').includes('// edited before the build'), 'the script was not saved');
  const logs = JSON.stringify(await call('zerel_logs_get', {}));
  assert.ok(!logs.includes('Save or discard unsaved script edits first'), logs.slice(0, 2000));
  assert.ok(logs.includes('Script source saved.'), logs.slice(0, 2000));
}

// The palette's Open script entry for another file, while the open script has edits, asks whether to save
// them first, as the Scripts tab does; Save writes the edit and opens the other file.
async function paletteOpenScriptAsksToSave() {
  const { folder, input, call, client } = await startEditor('open-script');
  const script = path.join(folder, 'Scripts', 'FirstPersonController.cs');
  await call('zerel_project_write_file', { path: 'Scripts/Other.cs', text: '// other\n' });
  // 1280×800 layout: as above, then the prompt's Save button.
  await input([{ wait: 3 }, { click: [400, 517] }, { wait: 2 }, { click: [330, 586] }, { wait: 3 },
               { click: [700, 640] }, { wait: 1 }, { text: '// edited before the switch' }, { wait: 2 },
               { key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Other.cs' }, { wait: 2 },
               { key: 'Enter' }, { wait: 3 }]);
  fs.writeFileSync(path.join(artifacts, 'panels-unsaved-script.png'), (await capture(client, { scope: 'window' })).png);
  await input([{ click: [477, 432] }, { wait: 3 }]);
  assert.ok(fs.readFileSync(script, 'utf8').includes('// edited before the switch'), 'the script was not saved');
  const logs = JSON.stringify(await call('zerel_logs_get', {}));
  assert.ok(!logs.includes("Save or discard the open script's edits first"), logs.slice(0, 2000));
  assert.ok(logs.includes('Script source saved.'), logs.slice(0, 2000));
}

// The palette's Go to line opens the Script tab's line field; Open in IDE then hands the IDE the line the
// cursor went to. The IDE is a stand-in `code` on PATH that records its arguments.
async function paletteGoToLineThenIde() {
  const bin = path.join(root, 'ide-bin');
  const recorded = path.join(root, 'ide-arguments.txt');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'code'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${recorded}'\n`, { mode: 0o755 });
  const env = { PATH: `${bin}:${process.env.PATH}` };
  const { folder, input } = await startEditorWith(env, 'goto-line');
  const palette = (text) => [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text }, { wait: 2 }, { key: 'Enter' },
                             { wait: 3 }];
  // 1280×800 layout: the dock's Scripts tab and its one script, as above.
  await input([{ wait: 3 }, { click: [400, 517] }, { wait: 2 }, { click: [330, 586] }, { wait: 3 },
               ...palette('Go to line'), { text: '12' }, { key: 'Enter' }, { wait: 3 }, ...palette('Open in IDE')]);
  await until(() => fs.existsSync(recorded), 'the IDE to start');
  const script = path.join(folder, 'Scripts', 'FirstPersonController.cs');
  assert.deepEqual(fs.readFileSync(recorded, 'utf8').trim().split('\n'),
                   [path.join(folder, 'Scripts'), '--goto', `${script}:12`]);
}

// Ctrl+G while the code has the keyboard takes the line into the Go to line field, not into the script,
// and the view then shows the chosen line: a click at the same place lands near it. The IDE stand-in
// records the line the cursor is on.
async function goToLineFromTheCode() {
  const bin = path.join(root, 'ide-bin-code');
  const recorded = path.join(root, 'ide-line.txt');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'code'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${recorded}'\n`, { mode: 0o755 });
  const { folder, input } = await startEditorWith({ PATH: `${bin}:${process.env.PATH}` }, 'goto-code');
  const text = Array.from({ length: 120 }, (_, i) => `// line ${i + 1}\n`).join('');
  const script = path.join(folder, 'Scripts', 'Long.cs');
  fs.writeFileSync(script, text);
  const palette = (entry) => [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: entry }, { wait: 2 },
                              { key: 'Enter' }, { wait: 3 }];
  const ideLine = async () => {
    fs.rmSync(recorded, { force: true });
    await input(palette('Open in IDE'));
    await until(() => fs.existsSync(recorded), 'the IDE to start');
    return Number(fs.readFileSync(recorded, 'utf8').trim().split('\n').at(-1).split(':').at(-1));
  };
  // 1280×800 layout: a point in the code view's fourth line.
  await input([{ wait: 3 }, { click: [400, 517] }, { wait: 2 }, ...palette('Long.cs'), { click: [700, 640] },
               { wait: 2 }, { key: 'G', modifiers: ['ctrl'] }, { wait: 2 }, { text: ' +40 ' }, { wait: 1 },
               { key: 'Enter' }, { wait: 3 }, { key: 'S', modifiers: ['ctrl'] }, { wait: 3 }]);
  assert.equal(fs.readFileSync(script, 'utf8'), text, 'the line went into the script');
  assert.equal(await ideLine(), 40);
  await input([{ click: [700, 640] }, { wait: 2 }]);
  const shown = await ideLine();
  assert.ok(shown >= 30 && shown <= 50, `a click in the view landed on line ${shown}, not near line 40`);
}

// A script that is not UTF-8, or holds a NUL, does not open in the Script editor tab, whose text field could
// only show it with its bytes replaced or cut at the NUL: its Ctrl+S would write that over the file. The
// Console says why.
async function scriptThatIsNotUtf8StaysOnDisk() {
  const { folder, input, call } = await startEditor('latin1');
  const scripts = [
    { name: 'Latin1.cs', bytes: Buffer.from('class Latin1 {}\n// caf\xe9\n', 'latin1'), why: 'is not valid UTF-8' },
    { name: 'Nul.cs', bytes: Buffer.from('class Nul {}\n\0// after it\n'), why: 'contains a NUL character' },
  ];
  // Both written before the first UI pass, so the project tree the palette lists holds them.
  for (const { name, bytes } of scripts) fs.writeFileSync(path.join(folder, 'Scripts', name), bytes);
  for (const { name, bytes, why } of scripts) {
    const script = path.join(folder, 'Scripts', name);
    await input([{ wait: 3 }, { key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: name }, { wait: 2 },
                 { key: 'Enter' }, { wait: 3 }, { key: 'S', modifiers: ['ctrl'] }, { wait: 3 }]);
    assert.deepEqual(fs.readFileSync(script), bytes, `${name} was written over`);
    const messages = (await call('zerel_logs_get', {})).logs.map((entry) => entry.message);
    assert.ok(messages.includes(`Opening script: ${script} ${why}`), messages.join('\n'));
  }
}

// The inspector's section headings are set in the bold face: their strokes are two pixels wide or more at
// 11 points, where the regular face draws one. Measured on "INSPECTOR" (1280×800 layout) as the mean length
// of the runs of inked pixels along its rows.
async function inspectorHeadingsAreStrong() {
  const { input, client } = await startEditor('headings', '--empty');
  await input([{ wait: 3 }]);
  const picture = (await capture(client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-inspector-heading.png'), picture);
  const { width, pixels } = decodePng(picture);
  let inked = 0, runs = 0;
  for (let y = 76; y < 93; y++) {
    let run = 0;
    for (let x = 996; x <= 1060; x++) {
      if (x < 1060 && pixels[(y * width + x) * 4] > 80) { inked++; run++; } else if (run) { runs++; run = 0; }
    }
  }
  assert.ok(runs > 40, `no heading text found (${runs} runs)`);
  assert.ok(inked / runs >= 2.1, `heading strokes ${(inked / runs).toFixed(2)} px wide: not the bold face`);
}

// A toast's frame is 380 points wide at the bottom-right corner, 16 points in from the window's right
// edge, however short its message: Ctrl+S's "Saved …" toast, found by its success-green outline.
async function toastFramesAtTheCorner() {
  const { input, client } = await startEditor('toasts', '--empty');
  await input([{ wait: 3 }, { click: [612, 300] }, { key: 'S', modifiers: ['ctrl'] }, { wait: 2 }]);
  const picture = (await capture(client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-toast.png'), picture);
  const decoded = decodePng(picture);
  const { maxX, minX } = findColour(decoded, [113, 218, 171], 11, [decoded.width / 2, decoded.height / 2]);
  assert.ok(maxX >= 0, 'no success toast on screen');
  assert.ok(Math.abs(maxX + 1 - (1280 - 16)) <= 2, `toast ends at x ${maxX + 1}`);
  assert.ok(Math.abs(maxX + 1 - minX - 380) <= 2, `toast frame ${maxX + 1 - minX} points wide`);
}

// A start-up error longer than a toast holds, here a project generator library that does not load from a
// deep folder, reads whole in the toast's hover box, its way out included: a box many lines tall, wider
// than the toast. 1280×800 layout: the toast sits at the bottom-right corner; the box's fill is (29, 31, 40).
async function cutToastReadsWholeOnHover() {
  const folder = path.join(root, 'a-project-folder-with-a-rather-long-name', 'and-a-second-long-folder-name', 'gen');
  initProject(cli, folder, '--empty');
  fs.mkdirSync(path.join(folder, 'RustScripts', 'src'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'RustScripts', 'src', 'lib.rs'),
                   'pub const TERRACE: Info = Info { name: "terrace", label: "Terrace" };\n');
  fs.mkdirSync(path.join(folder, '.zerel', 'rust'), { recursive: true });
  fs.writeFileSync(path.join(folder, '.zerel', 'rust', 'libzerel_gameplay.so'), 'not a library');
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-panels-test' });
  clients.push(editorAt.client);
  const input = (events) => editorAt.call('zerel_ui_input', { events });
  await until(async () => (await editorAt.call('zerel_logs_get', { errors_only: true, limit: 300 })).logs
    .some((entry) => entry.message.startsWith('Loading project generators')), 'the generator loading error');
  await input([{ wait: 2 }, { move: [1068, 722] }, { wait: 40 }]);
  const picture = (await capture(editorAt.client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-cut-toast-hover.png'), picture);
  const { width, pixels } = decodePng(picture);
  const fill = (x, y) => { const i = (y * width + x) * 4; return pixels[i] === 29 && pixels[i + 1] === 31 && pixels[i + 2] === 40; };
  let rows = 0;
  for (let y = 400; y < 780; y++) {
    let filled = 0;
    for (let x = 720; x < 860; x++) if (fill(x, y)) filled++;
    if (filled > 60) rows++;
  }
  assert.ok(rows > 40, `the hovered toast shows no box with its whole text (${rows} rows)`);
}

// Delete with a generator's path point picked in the viewport takes that point out of the path, keeps the
// generator and picks the point before; a picked point past the end of the path (the path was shortened
// since) leaves Delete to the selection.
async function deleteTakesThePickedPoint() {
  const { call, raw, input } = await startEditor('points', '--empty');
  const path4 = [[-6, 0, 0], [0, 0, 0], [3, 0, 0], [6, 0, 0]];
  // 1280×800 layout: the last point's handle, right of the transform handle at the picture's centre.
  const pickLastPoint = async () => {
    const id = (await call('zerel_generator_set', { op: 'sweep', params: { points: path4 } })).result.generator.id;
    await call('zerel_selection_set', { ids: [id] });
    await call('zerel_camera_set', { target: [0, 0, 0], distance: 20, pitch: 1.2, yaw: 0 });
    await input([{ wait: 3 }, { move: [745, 294] }, { wait: 1 }, { click: [745, 294] }, { wait: 2 }]);
    return id;
  };
  const points = async (id) => (await call('zerel_generator_get', { id })).generator.recipe.params.points;

  const shortened = await pickLastPoint();
  await call('zerel_generator_set', { id: shortened, params: { points: path4.slice(0, 3) } });
  await input([{ key: 'Delete' }, { wait: 3 }]);
  assert.equal((await raw('zerel_generator_get', { id: shortened })).isError, true, 'Delete left the generator');

  const id = await pickLastPoint();
  await input([{ key: 'Delete' }, { wait: 3 }]);
  assert.deepEqual(await points(id), path4.slice(0, 3));
  await input([{ key: 'Delete' }, { wait: 3 }]);
  assert.deepEqual(await points(id), path4.slice(0, 2));
}

// Names in the common scripts are drawn with their own glyphs: each sample's hierarchy row differs from the
// row of a name of as many U+FFFD, which is what a script without glyphs is drawn as.
async function namesInEveryScriptAreDrawn() {
  const { call, input, client } = await startEditor('scripts', '--empty');
  const samples = ['Ωμέγα', 'Привет', 'Հայերեն', 'ქართული', 'עברית', '漢字かな', '한국어'];
  for (const sample of samples) {
    for (const name of [sample, '\uFFFD'.repeat([...sample].length)])
      await call('zerel_object_create', { object: { primitive: 'Cube', name } });
  }
  await input([{ wait: 3 }]);
  const picture = (await capture(client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-names-in-every-script.png'), picture);
  const { width, pixels } = decodePng(picture);
  // 1280×800 layout: the hierarchy's first entity row is centred at y 178, one row every 22 points.
  const row = (index) => {
    const y0 = 178 - 8 + index * 22, values = [];
    for (let y = y0; y < y0 + 16; y++)
      for (let x = 40; x < 200; x++) values.push(pixels[(y * width + x) * 4]);
    return values;
  };
  samples.forEach((sample, i) => {
    const [drawn, fallback] = [row(2 * i), row(2 * i + 1)];
    assert.ok(fallback.some((v) => v > 80), `no row drawn for the stand-in of ${sample}`);
    const differing = drawn.filter((v, k) => Math.abs(v - fallback[k]) > 40).length;
    assert.ok(differing > 30, `${sample} is drawn as U+FFFD (${differing} pixels differ)`);
  });
}

// The palette's Top and Bottom views pose the camera as the 7 and Ctrl+7 keys do; the other presets run
// camera.set with the same yaw and pitch as their keys.
async function paletteViewsMatchTheirKeys() {
  const { call, input } = await startEditor('views', '--empty');
  const pose = async () => { const { yaw, pitch } = await call('zerel_camera_get'); return { yaw, pitch }; };
  const cases = [['Top view', { key: '7' }], ['Bottom view', { key: '7', modifiers: ['ctrl'] }],
    ['Right view', { key: '3' }], ['Perspective (3/4) view', { key: '5' }]];
  for (const [label, key] of cases) {
    await call('zerel_camera_set', { yaw: 2, pitch: 0.5 });
    await input([{ move: [600, 300] }, { wait: 2 }, key, { wait: 2 }]);
    const byKey = await pose();
    await call('zerel_camera_set', { yaw: 2, pitch: 0.5 });
    await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: label }, { wait: 2 }, { key: 'Enter' },
      { wait: 2 }]);
    assert.deepEqual(await pose(), byKey, label);
  }
}

// What the desktop cannot open says so: with an xdg-open that fails as it does without a desktop (exit
// status 4), Help ▸ Features and Open in IDE without an IDE program each leave an error line in the Console
// naming what it was to open.
async function helpPageOpenerFailureIsShown() {
  const bin = path.join(root, 'no-desktop');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 4\n', { mode: 0o755 });
  // Only the failing xdg-open on PATH: no IDE program, so Open in IDE falls back to the desktop's opener.
  const { call, input, folder } = await startEditorWith({ PATH: bin }, 'help', '--empty');
  const roads = [
    // 1280×800 layout: the Help menu, then its Features row.
    { events: [{ move: [1250, 30] }, { click: [1250, 30] }, { wait: 2 }, { move: [1089, 118] },
               { click: [1089, 118] }, { wait: 3 }],
      line: /^Opening .*docs\/features\.md: xdg-open could not open it \(exit status 4\)$/ },
    { events: [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Open in IDE' }, { wait: 2 }, { key: 'Enter' },
               { wait: 3 }],
      line: new RegExp(`^Open in IDE: Opening ${fs.realpathSync(folder)}: xdg-open could not open it ` +
                       '\\(exit status 4\\)\\. Set ZEREL_IDE to your editor\'s command\\.$') },
  ];
  for (const { events, line } of roads) {
    await input([{ wait: 3 }, ...events]);
    await until(async () => (await call('zerel_logs_get', { errors_only: true, limit: 300 })).logs
      .some((log) => line.test(log.message)), `the Console line ${line}`);
  }
}

// A cube made from the Create menu when the hierarchy's list already overflows is selected and scrolled to:
// its row, in the selection's fill, is drawn whole at the foot of the list, not one row past its end.
async function hierarchyScrollsToTheNewRow() {
  const { call, input, client } = await startEditor('overflow', '--empty');
  for (let i = 0; i < 40; i++) await call('zerel_object_create', { object: { primitive: 'Cube', name: `Cube ${i}` } });
  await input([{ wait: 3 }, { move: createMenu }, { wait: 1 }, { click: createMenu }, { wait: 2 },
               { move: cubeRow }, { click: cubeRow }, { wait: 3 }]);
  const { ids: [created] } = await call('zerel_selection_get');
  assert.equal(created, 41, 'the new cube is not the selection');
  const picture = (await capture(client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-hierarchy-new-row.png'), picture);
  // 1280×800 layout: a column through the hierarchy's rows; the list ends above y 770.
  const { width, pixels } = decodePng(picture);
  const filled = [];
  for (let y = 160; y < 800; y++) {
    const i = (y * width + 100) * 4;
    if (Math.abs(pixels[i] - 67) + Math.abs(pixels[i + 1] - 53) + Math.abs(pixels[i + 2] - 100) <= 12) filled.push(y);
  }
  assert.ok(filled.length > 0, 'the selected row is not in view');
  const [top, bottom] = [filled[0], filled.at(-1)];
  assert.ok(bottom < 770 && bottom + 1 - top >= 21, `selected row drawn from y ${top} to ${bottom}`);
}

// The search field's tooltip, here the unknown-tag message with the whole tag list, is wrapped into a box
// beside the field, so all of it can be read: no part of the box reaches the right half of the window.
async function searchTooltipIsWrapped() {
  const { input, client } = await startEditor('tooltip', '--empty');
  await input([{ wait: 2 }, { click: [110, 112] }, { wait: 1 }, { text: 't:lamp' }, { wait: 2 },
               { move: [112, 113] }, { wait: 40 }]);
  const picture = (await capture(client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-search-tooltip.png'), picture);
  const { width, height, pixels } = decodePng(picture);
  // 1280×800 layout: the tooltip opens at the pointer, right of the field; its fill is (29, 31, 40).
  const fill = (x, y) => { const i = (y * width + x) * 4; return pixels[i] === 29 && pixels[i + 1] === 31 && pixels[i + 2] === 40; };
  let near = 0, far = 0;
  for (let y = 125; y < Math.min(height, 400); y++) {
    for (let x = 240; x < 500; x++) if (fill(x, y)) near++;
    for (let x = 700; x < width; x++) if (fill(x, y)) far++;
  }
  assert.ok(near > 2000, `no tooltip below the search field (${near} pixels)`);
  assert.equal(far, 0, 'the tooltip runs on across the window in one line');
}

// The name dialog's field spans the dialog, and after a refused name it has the keyboard again: the
// user corrects "a/b" by typing, and Enter saves the prefab under the corrected name.
async function nameDialogTakesTheCorrection() {
  const { call, input, client, folder } = await startEditor('prefab-name', '--empty');
  const { results: [{ id }] } = await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Crate' } });
  await call('zerel_selection_set', { ids: [id] });
  await input([{ wait: 2 }, { key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Save selection as prefab' },
               { wait: 2 }, { key: 'Enter' }, { wait: 3 }, { key: 'A', modifiers: ['ctrl'] }, { text: 'a/b' },
               { key: 'Enter' }, { wait: 3 }]);
  const picture = (await capture(client, { scope: 'window' })).png;
  fs.writeFileSync(path.join(artifacts, 'panels-name-dialog-refused.png'), picture);
  // The field's fill (35, 54, 84): its longest run along a row is the field's width.
  const { width, height, pixels } = decodePng(picture);
  let widest = 0;
  for (let y = 0; y < height; y++) {
    let run = 0;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      run = pixels[i] === 35 && pixels[i + 1] === 54 && pixels[i + 2] === 84 ? run + 1 : 0;
      widest = Math.max(widest, run);
    }
  }
  assert.ok(widest >= 370, `the name field is ${widest} points wide in a dialog 380 wide`);
  await input([{ key: 'A', modifiers: ['ctrl'] }, { text: 'Big crate' }, { key: 'Enter' }, { wait: 3 }]);
  const prefabs = path.join(folder, 'Assets', 'Prefabs');
  assert.deepEqual(fs.existsSync(prefabs) ? fs.readdirSync(prefabs) : [], ['Big_crate.zerelprefab']);
}

// The arrow keys belong to the hierarchy after a click on one of its rows, and no longer once another
// scene opens: Down then selects nothing in the new scene.
async function openedSceneTakesTheArrowKeysFromTheHierarchy() {
  const { call, input } = await startEditor('arrows');
  // 1280×800 layout: the first entity row below the player spawn.
  await input([{ wait: 3 }, { move: [90, 204] }, { click: [90, 204] }, { wait: 1 }, { key: 'Down' }, { wait: 1 }]);
  assert.equal((await call('zerel_selection_get')).ids.length, 1, 'Down moves through the hierarchy after a click');
  await call('zerel_scene_new', { name: 'Second', template: 'playground' });
  await input([{ wait: 2 }, { key: 'Down' }, { wait: 2 }]);
  assert.deepEqual((await call('zerel_selection_get')).ids, [], 'Down reached the hierarchy of the new scene');
}

// A click on a Console line that points into a script opens the script editor scrolled to that line, and
// the wheel then moves the code by lines. The build is a stand-in `dotnet` on PATH that reports an error on
// line 38 of a script whose only string literal (drawn green) is on that line.
async function consoleLineOpensTheScriptAtItsLine() {
  const bin = path.join(root, 'dotnet-bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'dotnet'),
                   '#!/bin/sh\necho "Scripts/FirstPersonController.cs(38,5): error CS1002: ; expected"\nexit 1\n',
                   { mode: 0o755 });
  const { folder, input, call, client } = await startEditorWith({ PATH: `${bin}:${process.env.PATH}` }, 'console-jump');
  const lines = Array.from({ length: 120 }, (_, i) => (i === 37 ? 'string s = "xxxxxxxxxxxxxxxxxxxx";' : `// ${i + 1}`));
  fs.writeFileSync(path.join(folder, 'Scripts', 'FirstPersonController.cs'), `${lines.join('\n')}\n`);
  await call('zerel_script_build');
  await until(async () => (await call('zerel_logs_get', { limit: 300 })).logs.some(
    (log) => log.message.includes('FirstPersonController.cs:38')), 'the build to fail');
  await input([{ wait: 3 }]);
  // 1280×800 layout: the dock below y 530, left of the toasts; the failed build switched it to the
  // Console, whose last red line is the located entry.
  const dock = ({ width, pixels }, rgb) => {
    let count = 0, minY = Infinity, maxY = -1;
    for (let y = 530; y < 770; y++)
      for (let x = 240; x < 880; x++)
        if (rgb.every((value, c) => Math.abs(pixels[(y * width + x) * 4 + c] - value) <= 16)) {
          count++; minY = Math.min(minY, y); maxY = Math.max(maxY, y);
        }
    return { count, minY, maxY };
  };
  const entry = dock((await capture(client, { scope: 'window' })).decoded, [242, 134, 145]);
  assert.ok(entry.count > 0, 'no red Console line');
  const at = [300, entry.maxY - 4];
  await input([{ move: at }, { wait: 1 }, { click: at }, { wait: 4 }]);
  const green = [0x98, 0xcd, 0x79];
  const opened = (await capture(client, { scope: 'window' }));
  fs.writeFileSync(path.join(artifacts, 'panels-console-jump.png'), opened.png);
  const shown = dock(opened.decoded, green);
  assert.ok(shown.count > 5 && shown.minY > 590, `line 38 is not in view: ${JSON.stringify(shown)}`);
  await input([{ scroll: [0, -50], at: [600, 680] }, { wait: 3 }]);
  const scrolled = dock((await capture(client, { scope: 'window' })).decoded, green);
  // One notch moves the code by five of its 15-point lines.
  assert.ok(scrolled.count > 5 && Math.abs(shown.minY - scrolled.minY - 75) <= 2,
            `one notch moved line 38 from ${shown.minY} to ${scrolled.minY}`);
}

// A file written back within one step of the file system's clock keeps its time, and its size tells the
// change: the inspector's level-of-detail line of a model given levels so, and the effect window's file
// rewritten so, both follow the file. 1280×800 layout: the inspector's end right of x 996, the effect
// window's Slots field at (978, 343).
async function filesRewrittenAtTheSameTimeAreReadAgain() {
  const folder = initProject(cli, path.join(root, 'same-time'), '--empty');
  const obj = path.join(root, 'same-time-box.obj');
  fs.writeFileSync(obj, 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n' +
    'f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n');
  const imported = spawnSync(cli, ['import', folder, obj], { encoding: 'utf8' });
  assert.equal(imported.status, 0, imported.stderr);
  const model = path.join(folder, imported.stdout.match(/Imported (\S+\.zerelasset)/)[1]);
  // In JSON, so that the test can give its part a level; a box has none of its own.
  assert.equal(spawnSync(cli, ['mesh', 'convert', model, '--json']).status, 0);
  const time = Math.floor(Date.now() / 1000) - 10;
  fs.utimesSync(model, time, time);
  // The import placed the model in the scene.
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-panels-test' });
  clients.push(editorAt.client);
  const { call, client } = editorAt;
  const input = (events) => call('zerel_ui_input', { events });
  const box = (await call('zerel_object_list')).items.find((item) => item.primitive === 'Mesh');
  await call('zerel_selection_set', { ids: [box.id] });
  // Advanced material opened and the inspector scrolled to its end, where the model's lines are.
  await input([{ wait: 3 }, { move: [1085, 496] }, { click: [1085, 496] }, { wait: 3 },
               { scroll: [0, -400], at: [1120, 600] }, { wait: 3 }, { move: [100, 700] }, { wait: 3 }]);
  const picture = async () => (await capture(client, { scope: 'window' })).decoded;
  const untilChanged = async (before, rect, what) => {
    let after;
    await until(async () => {
      await input([{ wait: 2 }]);
      after = await picture();
      return changedPixels(before, after, rect) > 40;
    }, what);
    return after;
  };
  const inspectorEnd = [996, 600, 1260, 770];
  const withoutLevels = await picture();
  const asset = JSON.parse(fs.readFileSync(model, 'utf8'));
  asset.parts[0].lods = [{ indices: asset.parts[0].indices.slice(0, 18), error: 0.25 }];
  fs.writeFileSync(model, JSON.stringify(asset));
  fs.utimesSync(model, time, time);
  const withLevels = await untilChanged(withoutLevels, inspectorEnd, 'the level-of-detail line');
  fs.writeFileSync(path.join(artifacts, 'panels-same-time-lod.png'), (await capture(client, { scope: 'window' })).png);
  // The line is dim text under the model's own line, not the inspector scrolled elsewhere.
  assert.ok(changedPixels(withoutLevels, withLevels, [996, 80, 1260, 600]) < 200, 'the inspector moved');

  // A new effect, saved, then given a time of whole seconds, which the window's next look reloads.
  await call('zerel_selection_set', { ids: [] });
  await input([{ move: [497, 545] }, { click: [497, 545] }, { wait: 3 }, { move: [876, 181] }, { click: [876, 181] },
               { wait: 3 }]);
  const effect = path.join(folder, 'Effects', 'new-effect.zerelfx');
  await until(() => fs.existsSync(effect), 'the saved effect');
  fs.utimesSync(effect, time, time);
  for (const giveUp = Date.now() + 2000; Date.now() < giveUp;) await input([{ wait: 2 }]);
  const slots = [945, 333, 1012, 355];
  const before = await picture();
  const written = JSON.parse(fs.readFileSync(effect, 'utf8'));
  written.emitters[0].capacity = 9;
  const text = JSON.stringify(written);
  assert.notEqual(Buffer.byteLength(text), fs.statSync(effect).size, 'the rewrite changes the size');
  fs.writeFileSync(effect, text);
  fs.utimesSync(effect, time, time);
  await untilChanged(before, slots, 'the effect window showing the rewritten file');
  fs.writeFileSync(path.join(artifacts, 'panels-same-time-effect.png'), (await capture(client, { scope: 'window' })).png);
}

// A number typed into a slider (Ctrl+click) is kept within the slider's range, as the command behind the
// same setting refuses one outside it: the profiler's deadline margin answers render.get's slack_ms within
// 0..10, and the asset tiles still show after an infinite tile size was typed.
async function typedValuesStayInTheirRange() {
  const { call, input, client } = await startEditor('typed');
  const typeInto = (point, text) => input([{ move: point }, { wait: 2 }, { click: point, modifiers: ['ctrl'] },
    { wait: 2 }, { key: 'A', modifiers: ['ctrl'] }, { text }, { key: 'Enter' }, { wait: 3 }]);
  // The asset grid at 1280x800: its pixels unlike its empty bottom-right corner are the tiles'.
  const grid = [455, 570, 980, 740];
  const tiles = async () => {
    const { width, pixels } = (await capture(client, { scope: 'window' })).decoded;
    const corner = (grid[3] * width + grid[2]) * 4;
    let count = 0;
    for (let y = grid[1]; y < grid[3]; y++)
      for (let x = grid[0]; x < grid[2]; x++) {
        const i = (y * width + x) * 4;
        if ([0, 1, 2].reduce((sum, c) => sum + Math.abs(pixels[i + c] - pixels[corner + c]), 0) > 24) count++;
      }
    return count;
  };
  const shown = await tiles();
  assert.ok(shown > 1000, `only ${shown} tile pixels before any typing`);
  for (const typed of ['1e39', '-1e39', '1000']) {
    await typeInto([392, 545], typed);
    const now = await tiles();
    assert.ok(now > 1000, `tile size ${typed}: only ${now} tile pixels`);
  }

  // F8 opens the profiler; its telemetry section holds the deadline margin.
  await input([{ key: 'F8' }, { wait: 3 }, { click: [320, 162] }, { wait: 3 }]);
  for (const [typed, expected] of [['50', 10], ['-5', 0], ['1e39', 10], ['2.5', 2.5]]) {
    await typeInto([480, 472], typed);
    assert.equal((await call('zerel_render_get')).slack_ms, expected, `deadline margin typed ${typed}`);
  }
}

// The viewport's pointer moves and framing keep the camera's pose finite, as camera.set does: far out,
// where the eye rounds onto the target, a pan with the middle button is not made instead of leaving no
// pose at all, and framing a far cube finds its centre; near the origin each move still moves the camera.
async function viewportMovesKeepAFinitePose() {
  const { call, input, client } = await startEditor('far-pan', '--empty');
  const moves = [['pan', { drag: [[600, 300], [650, 320]], button: 'middle' }],
    ['look', { drag: [[600, 300], [650, 320]], button: 'secondary' }],
    ['orbit', { drag: [[600, 300], [650, 320]], modifiers: ['alt'] }]];
  const finite = (camera) => [...camera.target, ...camera.position, camera.yaw, camera.pitch, camera.distance]
    .every((value) => Number.isFinite(value));
  for (const [name, move] of moves) {
    for (const target of [[3e38, 3e38, 3e38], [0, 0, 0]]) {
      const before = await call('zerel_camera_set', { target, distance: 100, yaw: 0.4, pitch: 0.3 });
      await input([{ move: [600, 300] }, { wait: 2 }, move, { wait: 3 }]);
      const after = await call('zerel_camera_get');
      assert.ok(finite(after), `${name} at ${target}: ${JSON.stringify(after)}`);
      if (target[0] === 0) assert.notDeepEqual(after, before, `${name} near the origin moved nothing`);
    }
  }
  // Framing a cube far out puts the target on it: the centre of its bounds is taken without overflowing,
  // by camera.focus and by Frame selected (F) alike.
  const { results: [{ id: far }] } = await call('zerel_object_create',
    { object: { primitive: 'Cube', name: 'Far', transform: { position: [3e38, 0, 0], scale: [10000, 10000, 10000] } } });
  for (const [name, frame] of [['camera.focus', () => call('zerel_camera_focus', { id: far })],
    ['F', async () => {
      await call('zerel_camera_set', { target: [0, 0, 0] });
      await input([{ move: [600, 300] }, { wait: 2 }, { key: 'F' }, { wait: 3 }]);
      return call('zerel_camera_get');
    }]]) {
    const framed = await frame();
    assert.ok(finite(framed), `${name}: ${JSON.stringify(framed)}`);
    assert.equal(Math.fround(framed.target[0]), Math.fround(3e38), `${name}: ${JSON.stringify(framed)}`);
  }
  // The view is still drawn from the pose that was kept.
  await call('zerel_camera_set', { target: [3e38, 3e38, 3e38], distance: 100 });
  await input([{ move: [600, 300] }, { wait: 2 }, moves[0][1], { wait: 3 }]);
  assert.ok((await capture(client, { scope: 'viewport', settle_frames: 2 })).decoded.width > 0);
  assert.ok(finite(await call('zerel_camera_get')));

  // A scene with a player spawn is framed as it opens: one holding only a far cube leaves a finite camera too.
  const template = await startEditor('far-open');
  const { items } = await template.call('zerel_object_list', { limit: 500 });
  await template.call('zerel_object_delete', { ids: items.map((item) => item.id) });
  await template.call('zerel_object_create', { object: { primitive: 'Cube', name: 'Far',
    transform: { position: [3e38, 0, 0], scale: [10000, 10000, 10000] } } });
  await template.call('zerel_scene_save');
  await template.call('zerel_scene_open', { path: 'Scenes/first_person.zerel', discard_unsaved: true });
  const opened = await template.call('zerel_camera_get');
  assert.ok(finite(opened), `opened: ${JSON.stringify(opened)}`);
}

await runParts({ createAtViewportCursor, renameSceneKeepsLetters, paletteBuildSavesTheScript,
                paletteOpenScriptAsksToSave, paletteGoToLineThenIde, goToLineFromTheCode,
                scriptThatIsNotUtf8StaysOnDisk, inspectorHeadingsAreStrong, toastFramesAtTheCorner, cutToastReadsWholeOnHover,
                deleteTakesThePickedPoint, namesInEveryScriptAreDrawn, paletteViewsMatchTheirKeys,
                helpPageOpenerFailureIsShown, hierarchyScrollsToTheNewRow, searchTooltipIsWrapped,
                nameDialogTakesTheCorrection, openedSceneTakesTheArrowKeysFromTheHierarchy,
                consoleLineOpensTheScriptAtItsLine, filesRewrittenAtTheSameTimeAreReadAgain,
                typedValuesStayInTheirRange, viewportMovesKeepAFinitePose },
               { clients, root, passed: 'PASS: panel controls through the MCP SDK client' });
