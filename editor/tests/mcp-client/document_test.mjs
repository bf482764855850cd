// The open document in the running headless editor, through the official MCP SDK client and synthetic UI
// input: undo and redo of every change of the document, Save scene as among them; what a project switch
// keeps of the last project (the Export game window, the Assets list's pick) and when it is refused; a scene file
// that does not read, named on each road that opens it; the document while the game plays; the one active gameplay
// backend every reader names; the inspector's slider and drag value over stored values outside their ranges; a relative
// move of a parent and its child selected together; the native widgets of a game's interface inside their rectangles.
// Usage: node document_test.mjs <path to zerel_editor> <path to zerel_cli> [fixture game library]
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { capture, findColour, meanDifference, solidPng } from './capture_pixels.mjs';
import { initProject, runParts, scriptPaths, startHeadlessEditor, switchedTo, until } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-document-');
const fixtureGame = process.argv[4];
const clients = [];

async function startEditor(folder, { config, args } = {}) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-document-test',
                                               config, args });
  clients.push(editorAt.client);
  const input = (events) => editorAt.call('zerel_ui_input', { events });
  return { ...editorAt, input };
}

const palette = (text) => [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text }, { wait: 2 }, { key: 'Enter' },
                           { wait: 3 }];

// Everything undo may touch and everything it must leave alone: the scene as the agent reads it (its
// name, file and saved state among it), the files in Scenes/, the start scene and the active backend.
async function documentState(call, folder) {
  const { revision, ...scene } = await call('zerel_scene_get');
  const { items } = await call('zerel_object_list', {});
  const objects = [];
  for (const { id } of items) objects.push((await call('zerel_object_get', { id })).object);
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'zerel-project.json'), 'utf8'));
  const files = fs.readdirSync(path.join(folder, 'Scenes')).sort();
  const { backend } = (await call('zerel_catalog')).scripts;
  return { scene, objects, files, start_scene: manifest.start_scene, backend };
}

// Each change of the document, then one undo and one redo. A change with an undo step of its own comes
// back exactly as it was before it; one without (the start scene, the backend, a plain save) is left as it
// is by the pair. No undo or redo renames a file or gives the scene another file.
async function undoCoversTheDocument() {
  const folder = initProject(cli, path.join(root, 'undo'), '--empty');
  fs.mkdirSync(path.join(folder, 'RustScripts'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'RustScripts', 'Cargo.toml'), '[package]\nname = "game"\n');
  const { call, input } = await startEditor(folder);
  const id = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Crate' } })).results[0].id;
  await call('zerel_scene_save', {});
  const rename = (name) => call('zerel_object_update', { id, patch: { name } });
  const cases = [
    { what: 'create', undoable: true, run: () => call('zerel_object_create', { object: { primitive: 'Sphere' } }) },
    { what: 'rename an entity', undoable: true, run: () => rename('Barrel') },
    { what: 'scene settings', undoable: true, run: () => call('zerel_scene_update', { patch: { exposure: 1.5 } }) },
    { what: 'scene name', undoable: true, run: () => call('zerel_scene_update', { patch: { name: 'Courtyard' } }) },
    { what: 'save', undoable: false, run: () => call('zerel_scene_save', {}) },
    { what: 'Save scene as', undoable: true,
      run: () => input([...palette('Save scene as'), { key: 'A', modifiers: ['ctrl'] }, { text: 'Тест' }, { wait: 1 },
                        { key: 'Enter' }, { wait: 3 }]) },
    { what: 'delete', undoable: true, run: () => call('zerel_object_delete', { ids: [id] }) },
    { what: 'start scene', undoable: false,
      run: () => call('zerel_project_set_start_scene', { path: 'Scenes/Тест.zerel' }) },
    { what: 'rename the scene file', undoable: false,
      run: () => call('zerel_asset_move', { from: 'Scenes/Тест.zerel', to: 'Scenes/Двор.zerel' }) },
    { what: 'backend', undoable: false, run: () => input(palette('Use Rust gameplay backend')) },
  ];
  for (const { what, undoable, run } of cases) {
    const before = await documentState(call, folder);
    await run();
    const after = await documentState(call, folder);
    assert.notDeepEqual(after, before, `${what}: changed nothing`);
    await call('zerel_history', { action: 'undo' });
    const undone = await documentState(call, folder);
    if (undoable) {
      // The scene keeps the file it has; it is unsaved when that file holds another document.
      const dirty = before.scene.path === after.scene.path ? before.scene.dirty : true;
      assert.deepEqual(undone, { ...before, files: after.files, scene: { ...before.scene, path: after.scene.path, dirty } },
                       `${what}: undo`);
    } else {
      assert.deepEqual({ ...undone, objects: after.objects }, { ...after, scene: undone.scene },
                       `${what}: undo took back something else than the last scene edit`);
      assert.equal(undone.scene.path, after.scene.path, `${what}: undo gave the scene another file`);
    }
    assert.deepEqual(undone.files, after.files, `${what}: undo renamed a file`);
    await call('zerel_history', { action: 'redo' });
    assert.deepEqual(await documentState(call, folder), after, `${what}: redo`);
  }
  // The renamed scene's file holds the name it shows.
  await call('zerel_scene_save', {});
  const saved = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'Двор.zerel'), 'utf8'));
  assert.equal(saved.name, 'Тест');
}

// Save scene as right after an entity rename: one undo takes back the scene's new name only, the second
// the rename; the file stays Scenes/Тест.zerel and a later save writes the name the scene then has.
async function undoAfterSaveSceneAs() {
  const folder = initProject(cli, path.join(root, 'save-as'), '--empty');
  const { call, input } = await startEditor(folder);
  const id = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Crate' } })).results[0].id;
  await call('zerel_object_update', { id, patch: { name: 'Barrel' } });
  await input([...palette('Save scene as'), { key: 'A', modifiers: ['ctrl'] }, { text: 'Тест' }, { wait: 1 },
               { key: 'Enter' }, { wait: 3 }]);
  const file = path.join(folder, 'Scenes', 'Тест.zerel');
  assert.ok(fs.existsSync(file), 'Save scene as wrote no file');
  const entity = async () => (await call('zerel_object_get', { id })).object.name;
  assert.deepEqual([(await call('zerel_scene_get')).name, await entity()], ['Тест', 'Barrel']);
  await call('zerel_history', { action: 'undo' });
  const undone = await call('zerel_scene_get');
  assert.deepEqual([undone.name, await entity(), path.basename(undone.path)], ['save-as', 'Barrel', 'Тест.zerel']);
  assert.equal(undone.dirty, true);
  await call('zerel_history', { action: 'redo' });
  const redone = await call('zerel_scene_get');
  assert.deepEqual([redone.name, redone.dirty], ['Тест', false]);
}

// An export attempt in one project ("Second", Windows ARM64, and its outcome), then a switch to another
// project: the Export game window opens on the new project's name, this machine's target and a folder under
// the new project's Builds, as it does in an editor started on that project.
async function exportWindowFollowsTheProject() {
  const first = initProject(cli, path.join(root, 'export-a'), '--empty');
  const second = initProject(cli, path.join(root, 'export-b'), '--empty');
  const switched = await startEditor(first);
  const started = await switched.call('zerel_export', { name: 'Second', target: 'windows-arm64' });
  await until(async () => (await switched.call('zerel_job_get', { job_id: started.job_id })).status !== 'running',
              'the export to end');
  await switched.call('zerel_project_open', { path: second, reuse_window: true, discard_unsaved: true });
  await switchedTo(switched, second, 'the switch');
  const fresh = await startEditor(second);
  const dialog = async ({ input, client }, name) => {
    await input([{ key: 'Escape' }, { wait: 2 }, ...palette('Export game'), { move: [1270, 790] }, { wait: 3 }]);
    const { png, decoded } = await capture(client, { scope: 'window' });
    fs.writeFileSync(path.join(artifacts, `document-export-${name}.png`), png);
    return decoded;
  };
  const after = await dialog(switched, 'after-switch');
  const expected = await dialog(fresh, 'fresh');
  // The window's band: 560 points wide at the top centre, 90 points down.
  const band = (picture) => {
    const { width, pixels } = picture;
    const rows = [];
    for (let y = 90; y < 330; y++) rows.push(pixels.subarray((y * width + 360) * 4, (y * width + 920) * 4));
    return { pixels: Buffer.concat(rows) };
  };
  const difference = meanDifference(band(after), band(expected));
  assert.ok(difference < 1.0, `the Export game window still shows the last project (difference ${difference})`);
}

// A large model whose import takes a while.
function writeLargeObj(file) {
  const lines = [];
  const n = 320;
  for (let i = 0; i <= n; i++)
    for (let j = 0; j <= n; j++) lines.push(`v ${i / 8} ${Math.sin(i * 0.37) * Math.cos(j * 0.21)} ${j / 8}`);
  for (let i = 0; i < n; i++)
    for (let j = 0; j < n; j++) {
      const a = i * (n + 1) + j + 1, b = a + 1, c = a + n + 1, d = c + 1;
      lines.push(`f ${a} ${b} ${d}`, `f ${a} ${d} ${c}`);
    }
  fs.writeFileSync(file, lines.join('\n') + '\n');
}

// A switch asked while an import runs is refused in the call's answer, as the other roads refuse it, and
// the editor stays on its project; once the import has ended the same call switches.
async function projectSwitchWaitsForTheImport() {
  const first = initProject(cli, path.join(root, 'busy-a'), '--empty');
  const second = initProject(cli, path.join(root, 'busy-b'), '--empty');
  const model = path.join(root, 'terrain.obj');
  writeLargeObj(model);
  const { call, raw, status } = await startEditor(first);
  const started = await call('zerel_asset_import', { paths: [model] });
  const refused = await raw('zerel_project_open', { path: second, reuse_window: true, discard_unsaved: true });
  const job = await call('zerel_job_get', { job_id: started.job_id });
  assert.equal(job.status, 'running', 'the import ended before the switch was asked: the model is too small');
  assert.equal(refused.isError, true, JSON.stringify(refused));
  assert.match(JSON.stringify(refused.content), /Wait for the running build, import or export to finish/);
  assert.equal((await status()).project, fs.realpathSync(first));
  const created = await raw('zerel_project_new', { path: path.join(root, 'busy-c'), open: 'reuse_window' });
  assert.equal(created.isError, true, JSON.stringify(created));
  assert.ok(!fs.existsSync(path.join(root, 'busy-c')), 'a refused switch created its project');
  await until(async () => (await call('zerel_job_get', { job_id: started.job_id })).status !== 'running', 'the import');
  await call('zerel_project_open', { path: second, reuse_window: true, discard_unsaved: true });
  await switchedTo({ raw }, second, 'the switch after the import');
}

// The Scripts tab's status label, as drawn: its row in a 1280×800 window with the Scripts tab open.
// A scene file that does not read is named on every road that opens it: Scene ▸ Open, Revert and the
// start scene of a project opened in the window, whose playground warning says which file it replaces.
async function scenesThatDoNotReadAreNamed() {
  const folder = initProject(cli, path.join(root, 'unread'), '--empty');
  const { call, raw } = await startEditor(folder);
  const scene = (name) => path.join(fs.realpathSync(folder), 'Scenes', name);
  fs.writeFileSync(scene('broken.zerel'), '{"name":');
  const refusals = [
    { tool: 'zerel_scene_open', args: { path: 'Scenes/broken.zerel', discard_unsaved: true }, file: 'broken.zerel',
      prefix: 'Loading scene: ' },
    { tool: 'zerel_scene_revert', args: {}, file: 'main.zerel', prefix: '',
      damage: () => fs.writeFileSync(scene('main.zerel'), '[1, 2') },
  ];
  for (const { tool, args, file, prefix, damage } of refusals) {
    damage?.();
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    const { error } = JSON.parse(refused.content[0].text);
    assert.ok(error.startsWith(`${prefix}Reading ${scene(file)}: `), `${tool}: ${error}`);
  }

  const other = initProject(cli, path.join(root, 'unread-start'), '--empty');
  fs.writeFileSync(path.join(other, 'Scenes', 'main.zerel'), '{}');
  await call('zerel_project_open', { path: other, reuse_window: true, discard_unsaved: true });
  await switchedTo({ raw }, other, 'the switch');
  const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
  const start = path.join(fs.realpathSync(other), 'Scenes', 'main.zerel');
  assert.ok(logs.some(({ message }) =>
    message.startsWith(`Scene load failed; using a temporary playground: Reading ${start}: `)), JSON.stringify(logs));
}

// While the game plays, the document is the scene kept for Stop, not the flattened copy that plays: a saved
// scene with a hierarchy has nothing unsaved, so the editor closes when asked, as the status says.
async function playedSceneIsNotTheDocument() {
  const folder = initProject(cli, path.join(root, 'played'), '--empty');
  fs.rmSync(path.join(folder, 'Scripts'), { recursive: true });
  const manifest = path.join(folder, 'zerel-project.json');
  const written = JSON.parse(fs.readFileSync(manifest, 'utf8'));
  delete written.csharp_project;
  fs.writeFileSync(manifest, JSON.stringify({ ...written, script_backend: null }));
  const { call, status } = await startEditor(folder);
  const base = (await call('zerel_object_create', { object: { primitive: 'Cube' } })).results[0].id;
  await call('zerel_object_create', { object: { primitive: 'Sphere', parent: base } });
  await call('zerel_scene_save', {});
  await call('zerel_play_control', { action: 'play' });
  await until(async () => (await status()).playing, 'play to start');
  assert.equal((await status()).dirty, false);
  assert.equal((await call('zerel_scene_get')).dirty, false);
  assert.deepEqual(await call('zerel_editor_close', {}), { closing: true });
}

async function scriptsTabLabel({ input, client }, name) {
  await input([{ key: 'Escape' }, { wait: 2 }, { click: [400, 517] }, { move: [1270, 790] }, { wait: 3 }]);
  const { png, decoded } = await capture(client, { scope: 'window' });
  fs.writeFileSync(path.join(artifacts, `document-scripts-tab-${name}.png`), png);
  const { width, pixels } = decoded;
  const rows = [];
  for (let y = 545; y < 575; y++) rows.push(pixels.subarray((y * width + 300) * 4, (y * width + 1000) * 4));
  return { pixels: Buffer.concat(rows) };
}

// A project with C# and Rust scripts: after "Use Rust gameplay backend" the catalog and the Scripts tab name
// Rust, as the top bar and Play do; the catalog lists the Rust names. A switch from a project that runs Rust
// to one with C# alone names C# everywhere.
async function oneActiveBackend() {
  const both = initProject(cli, path.join(root, 'backend-both'));
  const rustOnly = initProject(cli, path.join(root, 'backend-rust'), '--rust');
  const csharpOnly = initProject(cli, path.join(root, 'backend-csharp'));
  fs.cpSync(path.join(rustOnly, 'RustScripts'), path.join(both, 'RustScripts'), { recursive: true });
  const editorAt = await startEditor(both);
  const { call, input } = editorAt;
  const scripts = async () => (await call('zerel_catalog')).scripts;
  assert.equal((await scripts()).backend, 'C#');
  await input(palette('Use Rust gameplay backend'));
  const chosen = await scripts();
  assert.deepEqual([chosen.backend, chosen.backends], ['Rust', ['C#', 'Rust']]);
  assert.ok(chosen.names.length > 0, `no Rust names: ${JSON.stringify(chosen)}`);
  const rustLabel = await scriptsTabLabel(editorAt, 'both-after-rust');
  const reference = await startEditor(rustOnly);
  const rustReference = await scriptsTabLabel(reference, 'rust-only');
  assert.ok(meanDifference(rustLabel, rustReference) < 1.0, 'the Scripts tab does not say "Active backend: Rust"');

  await call('zerel_project_open', { path: csharpOnly, reuse_window: true, discard_unsaved: true });
  await switchedTo(editorAt, csharpOnly, 'the switch');
  assert.equal((await scripts()).backend, 'C#');
  const csharpLabel = await scriptsTabLabel(editorAt, 'csharp-after-switch');
  const csharpReference = await scriptsTabLabel(await startEditor(csharpOnly), 'csharp-only');
  assert.ok(meanDifference(csharpLabel, csharpReference) < 1.0, 'the Scripts tab does not say "Active backend: C#"');
}

// An asset picked in one project's Assets list is not the pick of the next: after the switch, Delete with
// an image an agent imported offers no "Delete asset" for it until the user picks it there.
async function assetPickStaysWithItsProject() {
  const first = initProject(cli, path.join(root, 'pick-first'), '--empty');
  const second = initProject(cli, path.join(root, 'pick-second'), '--empty');
  fs.mkdirSync(path.join(first, 'Textures'));
  fs.writeFileSync(path.join(first, 'Textures', 'red.png'), solidPng([220, 30, 30, 255], 64, 64));
  const blue = path.join(root, 'pick-blue.png');
  fs.writeFileSync(blue, solidPng([30, 30, 220, 255], 64, 64));
  const editorAt = await startEditor(first);
  const { call, input } = editorAt;
  // 1280×800 layout: the tree's Textures row, then the first tile of the grid.
  await input([{ wait: 3 }, { click: [300, 624] }, { wait: 3 }, { click: [488, 605] }, { wait: 3 }]);
  await call('zerel_project_open', { path: second, reuse_window: true });
  await switchedTo(editorAt, second, 'the switch');
  const { job_id } = await call('zerel_asset_import', { paths: [blue] });
  await until(async () => (await call('zerel_job_get', { job_id })).status !== 'running', 'the import');
  const textures = path.join(second, 'Assets', 'Textures');
  const imported = () => fs.readdirSync(textures).filter((name) => name.startsWith('pick-blue'));
  assert.equal(imported().length, 1);
  // Delete, then a click where the question's Delete button would be.
  const deleteAndConfirm = [{ key: 'Delete' }, { wait: 3 }, { click: [419, 419] }, { wait: 3 }];
  await input([{ wait: 3 }, ...deleteAndConfirm]);
  assert.equal(imported().length, 1, 'Delete took the asset picked in the last project as picked here');
  // Picked here, the same keys delete it.
  await input([{ click: [488, 605] }, { wait: 3 }, ...deleteAndConfirm]);
  await until(() => imported().length === 0, 'the picked asset deleted');
}

// Values object.update accepts outside the inspector's ranges are brought inside as the inspector draws
// them, each as one undo step of its own: texture_scale 10 into the 0.05–4 slider, and a full-volume
// distance of 1 m beside an audible range of 1.005 m into its drag value, which ends 0.01 m below it.
async function inspectorBringsStoredValuesInside() {
  const folder = initProject(cli, path.join(root, 'slider'), '--empty');
  const { call, input } = await startEditor(folder);
  const id = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Crate' } })).results[0].id;
  await call('zerel_object_update', { id, patch: { material: { texture_scale: 10 } } });
  const scale = async () => (await call('zerel_object_get', { id })).object.material.texture_scale;
  assert.equal(await scale(), 10);
  await call('zerel_selection_set', { ids: [id] });
  // 1280×800 layout: the inspector's "Advanced material" header, whose first row is the slider.
  await input([{ wait: 3 }, { click: [1085, 496] }, { move: [600, 700] }, { wait: 4 }]);
  assert.equal(await scale(), 4);
  await call('zerel_selection_set', { ids: [] });
  await call('zerel_history', { action: 'undo' });
  assert.equal(await scale(), 10, 'the clamp was no undo step of its own');

  const speaker = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Speaker' } })).results[0].id;
  await call('zerel_object_update', { id: speaker, patch: { audio: { min_distance: 1, max_distance: 1.005 } } });
  const audio = async () => (await call('zerel_object_get', { id: speaker })).object.audio;
  await call('zerel_selection_set', { ids: [speaker] });
  await input([{ wait: 4 }]);
  const kept = await audio();
  assert.equal(kept.min_distance, Math.fround(Math.fround(1.005) - Math.fround(0.01)), JSON.stringify(kept));
  assert.equal(kept.max_distance, Math.fround(1.005));
  await call('zerel_selection_set', { ids: [] });
  await call('zerel_history', { action: 'undo' });
  assert.equal((await audio()).min_distance, 1, 'the drag value\'s clamp was no undo step of its own');
  assert.equal((await audio()).max_distance, Math.fround(1.005));

  // Typing "0.5" into the audible range passes through "0", which its range holds 0.01 m above the full
  // volume; 0.01 m below that is a hair under 0.2466 m, yet the full volume keeps its value.
  await call('zerel_object_update', { id: speaker, patch: { audio: { min_distance: 0.2466, max_distance: 50 } } });
  await call('zerel_selection_set', { ids: [speaker] });
  // 1280×800 layout: the "Audible range: " drag value of a cube with audio.
  await input([{ wait: 3 }, { click: [1127, 723], modifiers: ['ctrl'] }, { wait: 2 }, { key: 'A', modifiers: ['ctrl'] },
               { text: '0' }, { wait: 3 }, { text: '.5' }, { wait: 2 }, { key: 'Enter' }, { wait: 3 }]);
  const typed = await audio();
  assert.equal(typed.max_distance, 0.5, JSON.stringify(typed));
  assert.equal(typed.min_distance, Math.fround(0.2466), 'the full volume moved while the audible range was typed');
}

// A parent and its child selected together and moved 1 m in the inspector's Relative mode: both move 1 m in
// the world, as a handle drag moves them, the child keeping its place on the parent; one undo takes it back.
async function relativeMoveCarriesAChildOnce() {
  const folder = initProject(cli, path.join(root, 'relative'), '--empty');
  const { call, input } = await startEditor(folder);
  const create = async (object) => (await call('zerel_object_create', { object })).results[0].id;
  const parent = await create({ primitive: 'Cube', name: 'Cart', transform: { position: [0, 0, 0] } });
  const child = await create({ primitive: 'Sphere', name: 'Load', parent, transform: { position: [2, 0, 0] } });
  const lowX = async () => {
    const { items } = await call('zerel_object_list', {});
    return [parent, child].map((id) => items.find((item) => item.id === id).world_bounds.min[0]);
  };
  assert.deepEqual(await lowX(), [-0.5, 1.5]);
  await call('zerel_selection_set', { ids: [parent, child] });
  // 1280×800 layout: the "Relative" switch of a two-entity selection, then the X of its "Move" row.
  await input([{ wait: 3 }, { click: [1100, 249] }, { wait: 2 }, { click: [1095, 271], modifiers: ['ctrl'] }, { wait: 2 },
               { key: 'A', modifiers: ['ctrl'] }, { text: '1' }, { key: 'Enter' }, { wait: 3 }]);
  assert.deepEqual(await lowX(), [0.5, 2.5]);
  assert.deepEqual((await call('zerel_object_get', { id: child })).object.transform.position, [2, 0, 0]);
  await call('zerel_history', { action: 'undo' });
  assert.deepEqual(await lowX(), [-0.5, 1.5]);
}

// The game's checkbox and slider in the toolkit's look, each over a panel of its rectangle (the fixture
// game's "Native" script): the checkbox sits at the rectangle's centre, the slider spans it at mid height,
// and neither draws outside it.
async function nativeWidgetsInTheirRectangles() {
  if (!fixtureGame || !fs.existsSync(fixtureGame)) {
    console.log('SKIP: the fixture game library was not given');
    return;
  }
  // A folder with no scripts to build: Play runs the library the session loaded at its start.
  const folder = path.join(root, 'native');
  fs.mkdirSync(path.join(folder, 'Scenes'), { recursive: true });
  const library = path.join(folder, '.zerel', 'rust', 'libzerel_gameplay.so');
  fs.mkdirSync(path.dirname(library), { recursive: true });
  fs.copyFileSync(fixtureGame, library);
  const config = path.join(root, 'config-native');
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  const hash = crypto.createHash('sha256').update(fs.readFileSync(library)).digest('hex');
  fs.writeFileSync(path.join(config, 'zerel', 'trusted-libraries'), `${hash} ${library}\n`);
  const { call, raw, status, client } = await startEditor(folder, { config, args: ['--scripts', 'rust'] });
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Widgets', script: 'Native' } });
  await until(async () => !(await raw('zerel_play_control', { action: 'play' })).isError && (await status()).playing,
              'Play to start');
  const colours = { checkPanel: [26, 51, 230], check: [217, 26, 191], sliderPanel: [204, 179, 26],
                    slider: [26, 179, 204] };
  let found, png;
  await until(async () => {
    const shot = await capture(client, { scope: 'window', settle_frames: 2 });
    png = shot.png;
    found = Object.fromEntries(Object.entries(colours).map(([name, rgb]) => [name, findColour(shot.decoded, rgb, 12)]));
    return Object.values(found).every(({ count }) => count > 50);
  }, 'the game\'s widgets');
  fs.writeFileSync(path.join(artifacts, 'document-native-widgets.png'), png);
  const centre = ({ minX, maxX, minY, maxY }) => [(minX + maxX) / 2, (minY + maxY) / 2];
  // The checkbox with its label "On": the box's pixels and the label's white ones.
  const { decoded } = await capture(client, { scope: 'window' });
  const white = (x, y) => [0, 1, 2].every((c) => decoded.pixels[(y * decoded.width + x) * 4 + c] > 225);
  const box = found.check, checkPanel = found.checkPanel;
  let labelEnd = box.maxX;
  for (let y = checkPanel.minY; y <= checkPanel.maxY; y++)
    for (let x = box.maxX; x <= checkPanel.maxX; x++) if (white(x, y)) labelEnd = Math.max(labelEnd, x);
  assert.ok(labelEnd > box.maxX + 5, 'the checkbox\'s label is not drawn beside it');
  const [checkX, checkY] = [(box.minX + labelEnd) / 2, centre(box)[1]], [panelX, panelY] = centre(checkPanel);
  assert.ok(Math.abs(checkX - panelX) < 4 && Math.abs(checkY - panelY) < 4,
            `checkbox and label centred at ${[checkX, checkY]}, their rectangle's centre at ${[panelX, panelY]}`);
  const slider = found.slider, panel = found.sliderPanel;
  assert.ok(Math.abs(centre(slider)[1] - centre(panel)[1]) < 4, `slider ${JSON.stringify(slider)} in ${JSON.stringify(panel)}`);
  assert.ok(slider.minX - panel.minX < 4, `the slider starts at ${slider.minX}, its rectangle at ${panel.minX}`);
  // The label beside the slider lies inside the rectangle.
  let label = 0;
  for (let y = panel.minY; y <= panel.maxY; y++)
    for (let x = slider.maxX + 1; x <= panel.maxX; x++) if (white(x, y)) label++;
  assert.ok(label > 10, `the slider's label is not inside its rectangle (${slider.maxX} of ${panel.maxX})`);
}

await runParts({
  undoCoversTheDocument, undoAfterSaveSceneAs, exportWindowFollowsTheProject, projectSwitchWaitsForTheImport,
  scenesThatDoNotReadAreNamed, playedSceneIsNotTheDocument, assetPickStaysWithItsProject,
  oneActiveBackend, inspectorBringsStoredValuesInside, relativeMoveCarriesAChildOnce, nativeWidgetsInTheirRectangles,
}, { clients, root, passed: 'PASS: the open document' });
