// Commands and controls of the running headless editor that must change something, driven by the
// official MCP SDK client: an import as the very first call, the scene dialogs the palette and the menu
// bar open, the menu bar's Open scene palette on its first row, the digit keys under both their names,
// the palette's recent list read from its per-user file, the recent projects and scenes written as the
// editor opens and saves, a reload of built Rust gameplay that loads, Stop and Play after a script that
// never returns, the bars of a "--player" run, and an
// export that starts at the open scene.
// Usage: node wiring_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture, decodePng, findColour } from './capture_pixels.mjs';
import { startHeadlessEditor, until, scriptPaths, initProject, runParts } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-wiring-');
const model = '/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb';
const clients = [];

function zerelCli(args, env = {}) {
  const run = spawnSync(cli, args, { encoding: 'utf8', env: { ...process.env, ...env } });
  assert.equal(run.status, 0, `zerel_cli ${args.join(' ')}: ${run.stderr}${run.stdout}`);
  return run.stdout;
}

const project = (name, ...initArgs) => initProject(cli, path.join(root, name), ...initArgs);

async function startEditor(folder, config, args = []) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', args, config,
    name: 'zerel-wiring-test' });
  clients.push(editorAt.client);
  const { call } = editorAt;
  const job = (id) => until(async () => {
    const record = await call('zerel_job_get', { job_id: id });
    return record.status !== 'running' && record;
  }, `job ${id}`);
  const input = (events) => call('zerel_ui_input', { events });
  return { ...editorAt, job, input };
}

// The import handler is there from the start: no panel has to be drawn before an agent imports. A pipe
// given as a source is refused for what it is, in the words of zerel_cli import.
async function importAsFirstCall() {
  const folder = project('import-first', '--empty');
  const { call, raw, job } = await startEditor(folder);
  const pipe = path.join(root, 'import-first-pipe.glb');
  assert.equal(spawnSync('mkfifo', [pipe]).status, 0, 'mkfifo');
  const refused = await raw('zerel_asset_import', { paths: [pipe] });
  assert.equal(refused.isError, true, JSON.stringify(refused));
  assert.equal(JSON.parse(refused.content[0].text).error, `${pipe} is not a regular file`);
  const cliImport = spawnSync(cli, ['import', folder, pipe], { encoding: 'utf8' });
  assert.ok(cliImport.stderr.includes(`${pipe} is not a regular file`), cliImport.stderr);
  const started = await call('zerel_asset_import', { paths: [model] });
  assert.equal(started.status, 'running');
  const done = await job(started.job_id);
  assert.equal(done.status, 'succeeded', JSON.stringify(done));
  const assets = done.result.assets.map((asset) => asset.path);
  assert.ok(assets.some((asset) => fs.existsSync(path.join(folder, asset))), JSON.stringify(assets));
}

// A placed model's group is named after the file it was imported from, not after the bundle's model file,
// whether the import places it or an agent does.
async function instantiatedModelNamedAfterItsSource() {
  const folder = project('model-name', '--empty');
  const { call, job } = await startEditor(folder);
  const spider = '/usr/share/assimp/models/OBJ/spider.obj';
  const imported = await job((await call('zerel_asset_import', { paths: [spider] })).job_id);
  assert.equal(imported.status, 'succeeded', JSON.stringify(imported));
  const modelPath = imported.result.assets.map((asset) => asset.path).find((asset) => asset.endsWith('.zerelasset'));
  const placed = await call('zerel_asset_instantiate', { path: modelPath, position: [0, 0, 0] });
  assert.equal((await call('zerel_object_get', { id: placed.id })).object.name, 'spider');
  // The import placed one too, under a group of the same name.
  const groups = (await call('zerel_object_list')).items.filter((item) => item.primitive === 'Empty');
  assert.deepEqual(groups.map((item) => item.name), ['spider', 'spider']);
}

// The user picks an asset tile, so Delete would ask about the asset; an agent then selects its own new
// object, and the next Delete deletes that object instead, leaving the asset alone.
async function deleteAfterAgentSelection() {
  const folder = project('agent-delete', '--empty');
  const { call, job, input, client } = await startEditor(folder);
  const imported = await job((await call('zerel_asset_import', { paths: [model] })).job_id);
  assert.equal(imported.status, 'succeeded', JSON.stringify(imported));
  const modelFolder = path.dirname(imported.result.assets[0].path);
  const png = fs.readdirSync(path.join(folder, modelFolder)).find((name) => name.endsWith('.png'));
  assert.ok(png, `no texture beside ${imported.result.assets[0].path}`);
  const texture = path.join(modelFolder, png);
  // The Assets tab shows the imported folder: the model's tile, then the texture's (1280×800 layout).
  await input([{ wait: 3 }, { move: [563, 575] }, { wait: 1 }, { click: [563, 575] }, { wait: 2 }]);
  const objects = (await call('zerel_get_status')).objects;
  const created = await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Agent cube' } });
  assert.equal((await call('zerel_get_status')).objects, objects + 1, JSON.stringify(created));
  await call('zerel_selection_set', { ids: [created.results[0].id] });
  await input([{ key: 'Delete' }, { wait: 3 }]);
  fs.writeFileSync(path.join(artifacts, 'wiring-delete-after-agent.png'), (await capture(client, { scope: 'window' })).png);
  assert.equal((await call('zerel_get_status')).objects, objects, 'Delete removed the agent\'s object');
  assert.ok(fs.existsSync(path.join(folder, texture)), `${texture} stays`);
}

// The palette's "Duplicate scene…" and "Rename scene file…" open their name dialogs; typing a name and
// Enter runs the command, so the new file shows that the dialog was there.
async function sceneDialogsFromPalette() {
  const folder = project('dialogs', '--empty');
  const { call, input, client } = await startEditor(folder);
  const scenes = () => fs.readdirSync(path.join(folder, 'Scenes')).filter((name) => name.endsWith('.zerel')).sort();
  const before = scenes();
  assert.equal(before.length, 1, before.join(', '));

  await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Duplicate scene' }, { wait: 2 },
               { key: 'Enter' }, { wait: 3 }]);
  const dialog = await capture(client, { scope: 'window' });
  fs.writeFileSync(path.join(artifacts, 'wiring-duplicate-scene-dialog.png'), dialog.png);
  await input([{ key: 'A', modifiers: ['ctrl'] }, { text: 'Second' }, { wait: 1 }, { key: 'Enter' }, { wait: 3 }]);
  await until(() => scenes().includes('Second.zerel'), 'Scenes/Second.zerel');

  await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Rename scene file' }, { wait: 2 },
               { key: 'Enter' }, { wait: 3 }]);
  const rename = await capture(client, { scope: 'window' });
  fs.writeFileSync(path.join(artifacts, 'wiring-rename-scene-dialog.png'), rename.png);
  await input([{ key: 'A', modifiers: ['ctrl'] }, { text: 'Renamed' }, { wait: 1 }, { key: 'Enter' }, { wait: 3 }]);
  await until(() => scenes().includes('Renamed.zerel'), 'Scenes/Renamed.zerel');
  assert.equal(scenes().length, 2, scenes().join(', '));
}

// The menu bar's Scene menu opens the same dialogs (1280×800 layout: the menu button, then its rows). Each
// dialog is kept as a window capture; completing it writes the scene file.
async function sceneDialogsFromMenuBar() {
  const folder = project('menu-dialogs', '--empty');
  const { input, client } = await startEditor(folder);
  const scenes = () => fs.readdirSync(path.join(folder, 'Scenes')).filter((name) => name.endsWith('.zerel')).sort();
  const [original] = scenes();
  const sceneMenu = [226, 30], duplicateRow = [270, 174], renameRow = [277, 193];
  const fromMenu = (row) => input([{ move: sceneMenu }, { wait: 1 }, { click: sceneMenu }, { wait: 2 },
                                   { move: row }, { wait: 1 }, { click: row }, { wait: 3 }]);

  await fromMenu(duplicateRow);
  fs.writeFileSync(path.join(artifacts, 'wiring-menu-duplicate-scene-dialog.png'),
                   (await capture(client, { scope: 'window' })).png);
  await input([{ key: 'A', modifiers: ['ctrl'] }, { text: 'FromMenu' }, { wait: 1 }, { key: 'Enter' }, { wait: 3 }]);
  await until(() => scenes().includes('FromMenu.zerel'), 'Scenes/FromMenu.zerel');
  assert.ok(scenes().includes(original), `${original} stays`);

  // The open scene is still the original: renaming moves its file.
  await fromMenu(renameRow);
  fs.writeFileSync(path.join(artifacts, 'wiring-menu-rename-scene-dialog.png'),
                   (await capture(client, { scope: 'window' })).png);
  await input([{ key: 'A', modifiers: ['ctrl'] }, { text: 'MenuRenamed' }, { wait: 1 }, { key: 'Enter' }, { wait: 3 }]);
  await until(() => scenes().includes('MenuRenamed.zerel'), 'Scenes/MenuRenamed.zerel');
  assert.deepEqual(scenes(), ['FromMenu.zerel', 'MenuRenamed.zerel']);
}

// "Open scene…" in the menu bar opens the palette on its first row, as Ctrl+O does, whatever row an earlier
// search left highlighted: both palettes show the same rows, the same one highlighted.
async function openSceneFromMenuBarStartsAtTheFirstRow() {
  const folder = project('menu-open-scene', '--empty');
  const scenes = path.join(folder, 'Scenes');
  const [original] = fs.readdirSync(scenes).filter((name) => name.endsWith('.zerel'));
  for (const name of ['Bravo.zerel', 'Charlie.zerel'])
    fs.copyFileSync(path.join(scenes, original), path.join(scenes, name));
  const { input, client } = await startEditor(folder);
  const sceneMenu = [226, 30], openRow = [256, 136], aside = [1200, 700];
  // The palette's rows (1280×800 layout), below its query field, whose cursor blinks.
  const paletteRows = async (name) => {
    const picture = (await capture(client, { scope: 'window' })).png;
    fs.writeFileSync(path.join(artifacts, `wiring-${name}.png`), picture);
    const { width, pixels } = decodePng(picture);
    const rows = [];
    for (let y = 150; y < 400; y++)
      rows.push(Buffer.from(pixels.subarray((y * width + 370) * 4, (y * width + 910) * 4)));
    return Buffer.concat(rows);
  };

  await input([{ move: aside }, { key: 'O', modifiers: ['ctrl'] }, { wait: 3 }]);
  const byKey = await paletteRows('open-scene-by-key');
  await input([{ key: 'Escape' }, { wait: 2 }, { key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { key: 'ArrowDown' },
               { key: 'ArrowDown' }, { wait: 1 }, { key: 'Escape' }, { wait: 2 }]);
  await input([{ move: sceneMenu }, { wait: 1 }, { click: sceneMenu }, { wait: 2 }]);
  await paletteRows('scene-menu');
  await input([{ move: openRow }, { wait: 1 }, { click: openRow }, { wait: 2 }, { move: aside }, { wait: 3 }]);
  const byMenu = await paletteRows('open-scene-from-menu');
  assert.ok(byKey.equals(byMenu), 'the menu\'s palette highlights another row than Ctrl+O\'s');
}

// A palette-recent file of ten lines gives eight recent entries. The eight kept here name no action,
// so the palette lists no recent entry and its first row is the first action of the table, not
// scene.validate from the ninth line.
async function paletteRecentKeepsEight() {
  const folder = project('palette', '--empty');
  const config = path.join(root, 'config-palette');
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  const lines = [...Array(8).keys()].map((i) => `gone.action${i}`).concat(['scene.validate', 'view.frame_all']);
  fs.writeFileSync(path.join(config, 'zerel', 'palette-recent'), lines.join('\n') + '\n');
  const { input } = await startEditor(folder, config);
  await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { key: 'Enter' }, { wait: 2 }]);
  const recent = fs.readFileSync(path.join(config, 'zerel', 'palette-recent'), 'utf8').split('\n').filter(Boolean);
  assert.ok(recent.length <= 8, recent.join(', '));
  assert.notEqual(recent[0], 'scene.validate', 'the ninth line was listed');
  assert.ok(!recent.includes('view.frame_all'), recent.join(', '));
}

// A Create entry run from the palette is remembered by its key, which spells the kind as object.create's
// "kind" argument does ("point_light"), not as the label reads.
async function createEntryRememberedByKind() {
  const folder = project('palette-create', '--empty');
  const config = path.join(root, 'config-palette-create');
  const { call, input } = await startEditor(folder, config);
  await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Point light' }, { wait: 2 },
               { key: 'Enter' }, { wait: 2 }]);
  const { items } = await call('zerel_object_list', { query: 't:light' });
  assert.deepEqual(items.map((item) => item.name), ['Point light 1']);
  const recent = fs.readFileSync(path.join(config, 'zerel', 'palette-recent'), 'utf8').split('\n');
  assert.equal(recent[0], 'object.create point_light');
}

// The per-user lists follow the running editor: its project becomes the last and newest recent project,
// and a save, also over the scene it started with, puts that scene at the front of the recent scenes.
async function recentListsFollowOpenAndSave() {
  const folder = project('recent', '--empty');
  const config = path.join(root, 'config-recent');
  const { call } = await startEditor(folder, config);
  const file = (name) => fs.readFileSync(path.join(config, 'zerel', name), 'utf8');
  assert.equal(file('last-project'), folder);
  assert.equal(file('recent-projects'), `${folder}\n`);
  await call('zerel_scene_save');
  const started = fs.realpathSync(path.join(folder, 'Scenes', 'main.zerel'));
  assert.equal(file('recent-scenes'), `${started}\n`);
  await call('zerel_scene_save', { path: 'Scenes/copy.zerel' });
  assert.equal(file('recent-scenes'), `${fs.realpathSync(path.join(folder, 'Scenes', 'copy.zerel'))}\n${started}\n`);
}

// A reload of the library an earlier build left: the job succeeds with the worker's load report, named as a
// reload of what exists.
async function scriptReloadLoads() {
  const cargo = spawnSync('cargo', ['--version'], { encoding: 'utf8' });
  if (cargo.status !== 0) return console.log('SKIP: no cargo on PATH');
  const folder = project('reload', '--rust');
  const { raw, call, job } = await startEditor(folder);
  const refused = await raw('zerel_script_reload');
  assert.equal(refused.isError, true);
  assert.match(JSON.stringify(refused.content), /Build Rust scripts first/);
  // Built outside the editor, as zerel_cli does; the editor has not loaded it.
  // The same configuration folder as the editor's: the build records the library as trusted there.
  zerelCli(['build-rust', folder], { CARGO_NET_OFFLINE: 'true', XDG_CONFIG_HOME: path.join(root, 'config') });
  const started = await call('zerel_script_reload');
  const reload = await job(started.job_id);
  assert.equal(reload.kind, 'reload');
  assert.equal(reload.status, 'succeeded', JSON.stringify(reload));
  assert.equal(reload.result.log, 'Reload existing Rust gameplay', JSON.stringify(reload));
}

// A Rust script that never returns once it has run a moment: Esc leaves play mode and says that the code
// runs on, and a later Play says so too, instead of waiting for a load that the stuck thread never does;
// a project switch in the window, which would wait for that thread, is refused. The editor answers throughout.
async function stopOfAScriptThatNeverReturns() {
  const cargo = spawnSync('cargo', ['--version'], { encoding: 'utf8' });
  if (cargo.status !== 0) return console.log('SKIP: no cargo on PATH');
  const folder = project('runaway', '--rust');
  const library = path.join(folder, 'RustScripts', 'src', 'lib.rs');
  fs.writeFileSync(library, fs.readFileSync(library, 'utf8')
    .replace('"Rust.Move" => Ok(Box::new(Move)),', '"Rust.Move" => Ok(Box::new(Move)),\n            "Rust.Forever" => Ok(Box::new(Forever)),')
    .replace('zerel_game::export_game!(Sandbox);', `struct Forever;

impl Updater<Update, BodyState> for Forever {
    fn update(&mut self, input: &Update, _body: &mut BodyState) -> ScriptResult {
        while input.time > 0.5 {
            std::hint::spin_loop();
        }
        Ok(())
    }
}

zerel_game::export_game!(Sandbox);`));
  const { raw, call, status, job } = await startEditor(folder, undefined, []);
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Runaway', script: 'Rust.Forever' } });
  const played = await call('zerel_play_control', { action: 'play' });
  const build = await job(played.job_id);
  assert.equal(build.status, 'succeeded', JSON.stringify(build));
  await until(async () => (await status()).playing, 'Play to start');
  const errors = async () => (await call('zerel_logs_get', { errors_only: true, limit: 50 })).logs.map((e) => e.message);
  // Past the script's half second and the ten seconds a turn may take before it counts as stuck.
  await new Promise((resolve) => setTimeout(resolve, 11000));
  // Esc stops play as the Stop button does (both leave play mode the same way).
  await call('zerel_ui_input', { events: [{ key: 'Escape' }, { wait: 2 }] });
  assert.equal((await status()).playing, false);
  assert.ok((await errors()).some((line) => /^Stopped\. Gameplay code has not returned for \d+ s and nothing can stop it: save your work and restart the editor to play again$/.test(line)),
    (await errors()).join('\n'));
  const again = await raw('zerel_play_control', { action: 'play' });
  assert.equal(again.isError, true, JSON.stringify(again));
  assert.match(JSON.parse(again.content[0].text).error,
    /^Gameplay code has not returned for \d+ s and nothing can stop it: save your work and restart the editor to play again$/);
  const reload = await raw('zerel_script_reload');
  assert.equal(reload.isError, true, JSON.stringify(reload));
  assert.match(JSON.parse(reload.content[0].text).error, /^Gameplay code has not returned for \d+ s .* to load scripts again$/);
  // A switch in this window would wait for the stuck thread to end: it is refused, and the editor answers.
  const other = project('runaway-other', '--empty');
  const switched = await raw('zerel_project_open', { path: other, reuse_window: true, discard_unsaved: true });
  assert.equal(switched.isError, true, JSON.stringify(switched));
  assert.match(JSON.parse(switched.content[0].text).error,
    /^Gameplay code has not returned for \d+ s and nothing can stop it: save your work and restart the editor to open another project$/);
  assert.equal((await status()).project, fs.realpathSync(folder));
}

// Unticking "Enable local MCP editor access" in Preferences ends the session: the agent's input that did it is
// told so, not left to time out, and the session file is gone.
async function mcpAccessSwitchedOff() {
  const folder = project('mcp-off', '--empty');
  const { raw } = await startEditor(folder);
  // Settings opens Preferences; then its MCP checkbox (1280×800 layout). The wait after it is never played.
  const answer = await raw('zerel_ui_input', { events: [{ click: [1192, 30] }, { wait: 3 }, { click: [438, 557] }, { wait: 30 }] });
  assert.equal(answer.isError, true, JSON.stringify(answer));
  assert.equal(JSON.parse(answer.content[0].text).error, 'MCP access disabled');
  // The answer goes out just before the session stops, and its file with it.
  const runtime = path.join(root, `run-${path.basename(folder)}`);
  await until(() => !fs.readdirSync(runtime).some((name) => name.startsWith('zerel-mcp-')), 'the session file to go');
}

// Picking a recent project in the palette switches this editor to it, which restarts the endpoint for
// the new project: the agent's input that did it still gets its answer, and the next call reaches the
// editor on the new project.
async function projectSwitchFromInputIsAnswered() {
  const folder = project('switch-from', '--empty');
  const target = project('switch-target', '--empty');
  const config = path.join(root, 'config-switch');
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  fs.writeFileSync(path.join(config, 'zerel', 'recent-projects'), `${target}\n`);
  const { raw, status } = await startEditor(folder, config);
  const events = [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'switch-target' }, { wait: 2 },
    { key: 'Enter' }, { wait: 3 }];
  const answer = await raw('zerel_ui_input', { events });
  assert.equal(answer.isError, false, JSON.stringify(answer));
  assert.equal(answer.structuredContent.frames, 2 + 2 + 1 + 2 + 2 + 3 + 8);
  assert.equal((await status()).project, fs.realpathSync(target));
}

// The digit keys pose the view presets under either name ui.input's description gives them: "1" or
// "Num1" is the front view, "3" or "Num3" the right view.
async function digitKeysByEitherName() {
  const folder = project('digit-keys', '--empty');
  const { call, input } = await startEditor(folder);
  const cases = [['Num3', Math.fround(Math.PI / 2)], ['Num1', 0], ['3', Math.fround(Math.PI / 2)], ['1', 0]];
  for (const [key, yaw] of cases) {
    await call('zerel_camera_set', { yaw: 1, pitch: 0.5 });
    await input([{ key }, { wait: 1 }]);
    const camera = await call('zerel_camera_get');
    assert.deepEqual([camera.yaw, camera.pitch], [yaw, 0], `key ${key}: ${JSON.stringify(camera)}`);
  }
}

// A "--player" run starts play in its first pass and, while the game runs, keeps the status bar (its
// green "SIMULATING" state at the bottom left) without the top bar, the hierarchy or the inspector.
async function playerRunKeepsTheStatusBar() {
  const folder = project('player-run', '--empty');
  // No gameplay scripts, so play starts without a build.
  const manifestPath = path.join(folder, 'zerel-project.json');
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  delete manifest.script_backend;
  delete manifest.csharp_project;
  fs.writeFileSync(manifestPath, JSON.stringify(manifest, null, 2));
  const { client, status } = await startEditor(folder, undefined, ['--player']);
  await until(async () => (await status()).playing, 'play started by the --player launch');
  const window = await capture(client, { scope: 'window' });
  fs.writeFileSync(path.join(artifacts, 'wiring-player-run.png'), window.png);
  const { height } = window.decoded;
  const green = findColour(window.decoded, [113, 218, 171], 8);
  assert.ok(green.count > 0, 'the status bar\'s state is drawn');
  assert.ok(green.minY > height - 30 && green.maxX < 200, `green only at the bottom left: ${JSON.stringify(green)}`);
}

// An export without a scene starts the game at the open scene, as the Export game dialog shows it, not at
// the manifest's start scene: the export copies that scene (its progress line in the Console says so),
// whether or not the gameplay build that follows finds its tools.
async function exportStartsAtTheOpenScene() {
  const { call, job } = await startEditor(project('export', '--empty'));
  await call('zerel_scene_new', { name: 'Second' });
  const started = await call('zerel_export', { output: path.join(root, 'export-game') });
  await job(started.job_id);
  const copied = (await call('zerel_logs_get', { limit: 300 })).logs.map((log) => log.message)
    .filter((message) => message.startsWith('Copied Scenes/'));
  assert.deepEqual(copied, ['Copied Scenes/Second.zerel and 0 referenced assets']);
}

await runParts({ importAsFirstCall, instantiatedModelNamedAfterItsSource, deleteAfterAgentSelection,
                 sceneDialogsFromPalette, sceneDialogsFromMenuBar, openSceneFromMenuBarStartsAtTheFirstRow,
                createEntryRememberedByKind, digitKeysByEitherName, paletteRecentKeepsEight, recentListsFollowOpenAndSave, scriptReloadLoads,
                stopOfAScriptThatNeverReturns,
                mcpAccessSwitchedOff, projectSwitchFromInputIsAnswered, playerRunKeepsTheStatusBar,
                exportStartsAtTheOpenScene },
              { clients, root, passed: 'PASS: commands and controls through the MCP SDK client' });
