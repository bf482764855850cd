// One check for every road: each safety check (the trust record of project libraries, paths that leave the
// project through a link, names and paths that read as other text, the size limits of files read from outside)
// refuses the same input on every road that reaches its work: the editor's --generate child, zerel_cli's
// commands and its generate child, the headless editor over the SDK client (its start-up, its generator runs,
// its tools).
// Usage: node safety_roads_test.mjs <zerel_editor> <zerel_cli> <fixture generators> <fixture, other ABI>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { capture, solidPng } from './capture_pixels.mjs';
import { startHeadlessEditor, scriptPaths, initProject, runParts, switchedTo, until } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-safety-roads-');
const fixture = path.resolve(process.argv[4] ?? '');
const otherAbi = path.resolve(process.argv[5] ?? '');
const clients = [];
const refusedTrust = 'was not built or allowed by this user, so it is not loaded';

// A Rust project that declares the fixture's generator, its gameplay library the fixture's bytes.
function generatorProject(name) {
  const folder = initProject(cli, path.join(root, name), '--rust');
  fs.writeFileSync(path.join(folder, 'RustScripts', 'src', 'pillars.rs'),
    'pub fn info() -> Info {\n    Info { name: "pillars", label: "Pillars", doc: "A row of pillars" }\n}\n');
  const library = path.join(folder, '.zerel', 'rust', 'libzerel_gameplay.so');
  fs.mkdirSync(path.dirname(library), { recursive: true });
  fs.copyFileSync(fixture, library);
  const config = path.join(root, `config-${name}`);
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  const mark = path.join(root, `${name}-loaded.txt`);
  const trust = () => fs.writeFileSync(path.join(config, 'zerel', 'trusted-libraries'),
    `${crypto.createHash('sha256').update(fs.readFileSync(library)).digest('hex')} ${library}\n`);
  const loaded = () => (fs.existsSync(mark) ? fs.readFileSync(mark, 'utf8') : '');
  return { folder, library, config, mark, trust, loaded, env: { XDG_CONFIG_HOME: config, ZEREL_FIXTURE_LOAD_MARK: mark } };
}

// The first log line that starts with one of `texts`.
async function logsHolding(call, ...texts) {
  return until(async () => {
    const { logs } = await call('zerel_logs_get', { limit: 300 });
    return logs.find((log) => texts.some((text) => log.message.startsWith(text)));
  }, `a log line starting with ${texts.join(' or ')}`);
}

// A library this user did not build or allow runs on no road: the generator children of both programs,
// zerel_cli's placement, the headless editor's start-up (gameplay and the generator list) and its reload.
// One this user allowed and then another rebuilt runs on no road either: the editor's generator runs load
// the copy whose bytes were checked.
async function trustOnEveryRoad() {
  const project = generatorProject('trust');
  const request = path.join(root, 'list-request.json');
  fs.writeFileSync(request, '{"call":"list"}');
  const env = { ...process.env, ...project.env };
  for (const [program, word] of [[editor, '--generate'], [cli, 'generate']]) {
    const child = spawnSync(program, [word, '--lib', project.library, '--request', request], { encoding: 'utf8', env });
    assert.equal(child.status, 1, `${program} ${word}: ${child.stdout}${child.stderr}`);
    assert.ok(child.stderr.includes(refusedTrust), `${program} ${word}: ${child.stderr}`);
    assert.equal(child.stdout, '', `${program} ${word} answered`);
  }
  const placed = spawnSync(cli, ['place-generator', project.folder, 'Scenes/main.zerel', 'project.pillars'],
    { encoding: 'utf8', env });
  assert.notEqual(placed.status, 0, placed.stdout);
  assert.ok(placed.stderr.includes(refusedTrust), placed.stderr);

  const first = await startHeadlessEditor({ editor, root, folder: project.folder, size: '640x400', name: 'roads-trust',
    config: project.config, env: project.env });
  clients.push(first.client);
  const listed = await logsHolding(first.call, 'Loading project generators:', 'Project generators:');
  assert.ok(listed.message.includes(refusedTrust), listed.message);
  const started = await first.raw('zerel_script_reload', {});
  const reload = started.isError ? started : await until(async () => {
    const record = await first.call('zerel_job_get', { job_id: started.structuredContent.job_id });
    return record.status !== 'running' && record;
  }, 'the reload job');
  assert.ok(JSON.stringify(reload).includes(refusedTrust), JSON.stringify(reload));
  assert.equal(project.loaded(), '', 'the library ran on a road that did not check it');
  await first.client.close();

  project.trust();
  const second = await startHeadlessEditor({ editor, root, folder: project.folder, size: '640x400', name: 'roads-trusted',
    config: project.config, env: project.env });
  clients.push(second.client);
  await logsHolding(second.call, 'Project generators: project.pillars');
  assert.ok(project.loaded().includes('full'), 'the allowed library was loaded');
  // Another build of the library, not allowed: the node's run keeps the bytes that were checked.
  fs.copyFileSync(otherAbi, project.library);
  await second.call('zerel_generator_set', { op: 'project.pillars', params: { count: 2 } });
  const names = await until(async () => {
    const { items } = await second.call('zerel_object_list');
    const logs = (await second.call('zerel_logs_get', { errors_only: true, limit: 300 })).logs;
    const failed = logs.find((log) => log.message.includes('generator ABI'));
    if (failed) return [failed.message];
    const pillars = items.filter((item) => item.name.startsWith('Pillar '));
    return pillars.length === 2 && pillars.map((item) => item.name);
  }, 'the pillars or the failure of the other build');
  assert.deepEqual(names.sort(), ['Pillar 0', 'Pillar 1']);
  assert.ok(!project.loaded().includes('other_abi'), `the library rebuilt by another ran: ${project.loaded()}`);
}

// A folder of the project that is a link out of it: no road writes through it, script.create among them.
async function containmentOnEveryRoad() {
  const folder = initProject(cli, path.join(root, 'links'), '--rust');
  const src = path.join(folder, 'RustScripts', 'src');
  const outside = path.join(root, 'outside-src');
  fs.cpSync(src, outside, { recursive: true });
  fs.rmSync(src, { recursive: true });
  fs.symlinkSync(outside, src);
  const sources = fs.readdirSync(outside).sort();
  const libBefore = fs.readFileSync(path.join(outside, 'lib.rs'), 'utf8');
  // A second project whose lib.rs alone leads out.
  const single = initProject(cli, path.join(root, 'link-lib'), '--rust');
  const outsideLib = path.join(root, 'outside-lib.rs');
  fs.renameSync(path.join(single, 'RustScripts', 'src', 'lib.rs'), outsideLib);
  fs.symlinkSync(outsideLib, path.join(single, 'RustScripts', 'src', 'lib.rs'));
  const singleBefore = fs.readFileSync(outsideLib, 'utf8');
  // The Assets grid keeps each image's thumbnail in .zerel/thumbnails: in the first project a link out.
  const outsideThumbnails = path.join(root, 'outside-thumbnails');
  fs.mkdirSync(outsideThumbnails);
  for (const project of [folder, single]) {
    fs.mkdirSync(path.join(project, 'Textures'), { recursive: true });
    fs.writeFileSync(path.join(project, 'Textures', 'red.png'), solidPng([220, 30, 30, 255], 64, 64));
    fs.mkdirSync(path.join(project, '.zerel'), { recursive: true });
  }
  fs.symlinkSync(outsideThumbnails, path.join(folder, '.zerel', 'thumbnails'));

  const { call, raw, client } = await startHeadlessEditor({ editor, root, folder, size: '640x400', name: 'roads-links' });
  clients.push(client);
  const refusals = [
    ['zerel_script_create', { name: 'Evil', language: 'rust' }, 'leads out of the project folder'],
    ['zerel_project_write_file', { path: 'RustScripts/src/evil.rs', text: '// evil\n' },
      'Path escapes the project through a symlink'],
    ['zerel_generator_new', { name: 'evil' }, 'leads out of the project folder'],
  ];
  for (const [tool, args, text] of refusals) {
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    assert.ok(JSON.parse(refused.content[0].text).error.includes(text), `${tool}: ${refused.content[0].text}`);
  }
  assert.deepEqual(fs.readdirSync(outside).sort(), sources, 'a file was written outside the project');
  assert.equal(fs.readFileSync(path.join(outside, 'lib.rs'), 'utf8'), libBefore);

  const vulkan = (await call('zerel_get_status')).backend === 'Vulkan';
  if (vulkan) for (let frame = 0; frame < 3; frame++) await capture(client, { scope: 'window', settle_frames: 2 });

  // The second project in an editor of its own: opening it here would start another editor.
  const second = await startHeadlessEditor({ editor, root, folder: single, size: '640x400', name: 'roads-link-lib' });
  clients.push(second.client);
  const refused = await second.raw('zerel_script_create', { name: 'Evil', language: 'rust' });
  assert.equal(refused.isError, true, JSON.stringify(refused));
  assert.equal(fs.readFileSync(outsideLib, 'utf8'), singleBefore, 'the outside lib.rs was rewritten');
  if (vulkan) {
    // The grid keeps thumbnails where no link leads out, so it had drawn the first project's too.
    await capture(second.client, { scope: 'window', settle_frames: 2 });
    const kept = path.join(single, '.zerel', 'thumbnails');
    await until(() => fs.existsSync(kept) && fs.readdirSync(kept).some((name) => name.endsWith('.thumb')),
      'the thumbnail kept in the second project');
    assert.deepEqual(fs.readdirSync(outsideThumbnails), [], 'a thumbnail was kept outside the project');
  } else {
    console.log('SKIP: no Vulkan device, the headless editor draws no Assets grid');
  }

  const generator = spawnSync(cli, ['new-generator', folder, 'town'], { encoding: 'utf8' });
  assert.notEqual(generator.status, 0, generator.stdout);
  assert.deepEqual(fs.readdirSync(outside).sort(), sources, 'zerel_cli wrote outside the project');
}

// Names and paths that read as other text (a right-to-left override, an isolate, a byte-order mark, a
// noncharacter) are refused with one message on every road that makes a file from them; names too long
// for a file with the system's reason.
async function textOnEveryRoad() {
  const folder = initProject(cli, path.join(root, 'texts'), '--empty');
  const { raw, client } = await startHeadlessEditor({ editor, root, folder, size: '640x400', name: 'roads-texts' });
  clients.push(client);
  const message = 'Path must not contain bidirectional controls, byte-order marks or noncharacters';
  const cases = [
    ['zerel_project_write_file', { path: 'Scripts/notes\u202Etxt.txt', text: 'x\n' }],
    ['zerel_asset_new_folder', { path: 'Assets/\uFEFFfolder' }],
    ['zerel_scene_save', { path: 'Scenes/a\uFFFF.zerel' }],
    ['zerel_asset_move', { from: 'Scenes/main.zerel', to: 'Scenes/\u2066main.zerel' }],
    ['zerel_project_new', { path: path.join(root, 'new\u202Eproject') }],
    ['zerel_export', { output: path.join(root, 'game\u200F') }],
  ];
  for (const [tool, args] of cases) {
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    assert.equal(JSON.parse(refused.content[0].text).error, message, tool);
  }
  // A name longer than a file name may be is refused with the system's own reason, never taken for a
  // file that exists.
  const long = 'n'.repeat(300);
  const tooLong = [
    ['zerel_scene_new', { name: long, discard_unsaved: true }],
    ['zerel_scene_duplicate', { name: long }],
    ['zerel_scene_save', { path: `Scenes/${long}.zerel` }],
    ['zerel_prefab_save', { id: 1, name: long }],
    ['zerel_asset_new_folder', { path: `Assets/${long}` }],
    ['zerel_project_write_file', { path: `Scripts/${long}.txt`, text: 'x\n' }],
  ];
  await raw('zerel_object_create', { object: { name: 'Crate', primitive: 'Cube' } });
  for (const [tool, args] of tooLong) {
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    const { error } = JSON.parse(refused.content[0].text);
    assert.ok(error.endsWith('File name too long (os error 36)'), `${tool}: ${error}`);
  }
  const deceptive = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff\uffff]/;
  const made = fs.readdirSync(folder, { recursive: true });
  assert.ok(!made.some((name) => deceptive.test(name) || name.includes(long)), JSON.stringify(made));
  assert.ok(fs.existsSync(path.join(folder, 'Scenes', 'main.zerel')), 'the refused move left the scene');

  const validated = spawnSync(cli, ['validate', folder, 'Scenes/\u202Emain.zerel'], { encoding: 'utf8' });
  assert.notEqual(validated.status, 0, validated.stdout);
  assert.ok(validated.stderr.includes(message), validated.stderr);
}

// Files read from outside larger than their limits (sparse, so they cost no disk) are refused by size on
// every road that reads them, before any of their bytes are read: a scene, a model asset, an effect, a
// project text file and source images and models (a glTF's external buffer and image too), over the editor's
// tools and zerel_cli's commands.
async function sizeLimitsOnEveryRoad() {
  const folder = initProject(cli, path.join(root, 'sizes'), '--empty');
  const sparse = (file, size) => {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.closeSync(fs.openSync(file, 'w'));
    fs.truncateSync(file, size);
    return file;
  };
  const over256 = 257 * 1024 * 1024;
  sparse(path.join(folder, 'Scenes', 'big.zerel'), over256);
  sparse(path.join(folder, 'Models', 'big.zerelasset'), over256);
  sparse(path.join(folder, 'Effects', 'big.zereleffect'), 1024 * 1024 + 1);
  sparse(path.join(folder, 'Scripts', 'Big.cs'), 1024 * 1024 + 1);
  const image = sparse(path.join(root, 'big.png'), over256);
  sparse(path.join(root, 'big.bin'), over256);
  const triangle = { buffers: [{ uri: 'big.bin', byteLength: over256 }], bufferViews: [{ buffer: 0, byteLength: 36 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', max: [1, 1, 0], min: [0, 0, 0] }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }], nodes: [{ mesh: 0 }], scenes: [{ nodes: [0] }],
    scene: 0, asset: { version: '2.0' } };
  const buffer = path.join(root, 'buffer.gltf');
  fs.writeFileSync(buffer, JSON.stringify(triangle));
  const textured = path.join(root, 'textured.gltf');
  fs.writeFileSync(textured, JSON.stringify({ ...triangle,
    buffers: [{ uri: `data:application/octet-stream;base64,${Buffer.alloc(36).toString('base64')}`, byteLength: 36 }],
    images: [{ uri: 'big.png' }], textures: [{ source: 0 }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }] }));

  const { call, raw, client } = await startHeadlessEditor({ editor, root, folder, size: '640x400', name: 'roads-sizes' });
  clients.push(client);
  const refusals = [
    ['zerel_scene_open', { path: 'Scenes/big.zerel', discard_unsaved: true }, 'is larger than 268435456 bytes'],
    ['zerel_asset_instantiate', { path: 'Models/big.zerelasset' }, 'is too large'],
    ['zerel_effect_register', { path: 'Effects/big.zereleffect' }, 'is larger than 1 MiB'],
    ['zerel_project_read_file', { path: 'Scripts/Big.cs' }, 'Text file exceeds 1 MiB'],
  ];
  for (const [tool, args, text] of refusals) {
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    assert.ok(JSON.parse(refused.content[0].text).error.includes(text), `${tool}: ${refused.content[0].text}`);
  }
  const { job_id } = await call('zerel_asset_import', { paths: [image] });
  const job = await until(async () => {
    const record = await call('zerel_job_get', { job_id });
    return record.status !== 'running' && record;
  }, 'the import job');
  assert.ok(JSON.stringify(job).includes('Source asset exceeds 256 MiB'), JSON.stringify(job));

  const cases = [
    [['validate', folder, 'Scenes/big.zerel'], 'is larger than 268435456 bytes'],
    [['import', folder, image], 'Source asset exceeds 256 MiB'],
    [['import', folder, buffer], 'big.bin exceeds 256 MiB'],
    [['import', folder, textured], 'big.png exceeds 256 MiB'],
  ];
  for (const [args, text] of cases) {
    const run = spawnSync(cli, args, { encoding: 'utf8' });
    assert.equal(run.status, 1, `zerel_cli ${args.join(' ')}: ${run.stdout}${run.stderr}`);
    assert.ok(run.stderr.includes(text), `zerel_cli ${args.join(' ')}: ${run.stderr}`);
  }
  const assets = path.join(folder, 'Assets');
  assert.deepEqual(fs.existsSync(assets) ? fs.readdirSync(assets, { recursive: true }) : [], [],
    'a refused import left files');
}

// Scene files that became links out of the project after the editor looked at them: Revert reads no such
// file, as Open refuses it, and keeps the document and its history; a project whose start scene is one opens
// on the stand-in playground with the reason, none of the outside scene's objects shown.
async function scenesLinkedOutOfTheProject() {
  const folder = initProject(cli, path.join(root, 'linked-scene'), '--empty');
  const { call, raw, client } = await startHeadlessEditor({ editor, root, folder, size: '640x400',
    name: 'roads-linked-scene' });
  clients.push(client);
  await call('zerel_object_create', { object: { name: 'Outside crate', primitive: 'Cube' } });
  await call('zerel_scene_save', { path: 'Scenes/outside.zerel' });
  const outsideScene = path.join(root, 'outside.zerel');
  fs.renameSync(path.join(folder, 'Scenes', 'outside.zerel'), outsideScene);
  await call('zerel_scene_open', { path: 'Scenes/main.zerel', discard_unsaved: true });
  await call('zerel_object_create', { object: { name: 'Kept crate', primitive: 'Cube' } });
  const main = path.join(folder, 'Scenes', 'main.zerel');
  fs.rmSync(main);
  fs.symlinkSync(outsideScene, main);
  const escapes = 'Path escapes the project through a symlink';
  for (const [tool, args] of [['zerel_scene_revert', {}], ['zerel_scene_open', { path: 'Scenes/main.zerel',
    discard_unsaved: true }]]) {
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    assert.equal(JSON.parse(refused.content[0].text).error, escapes, tool);
  }
  const names = async () => (await call('zerel_object_list')).items.map((item) => item.name);
  assert.deepEqual(await names(), ['Kept crate'], 'the refused revert replaced the document');
  assert.equal((await call('zerel_history', { action: 'undo' })).stepped, true, 'the history was kept');

  const linked = initProject(cli, path.join(root, 'linked-start'), '--empty');
  fs.rmSync(path.join(linked, 'Scenes', 'main.zerel'));
  fs.symlinkSync(outsideScene, path.join(linked, 'Scenes', 'main.zerel'));
  await call('zerel_project_open', { path: linked, reuse_window: true, discard_unsaved: true });
  await switchedTo({ raw }, linked, 'the switch');
  assert.ok(!(await names()).includes('Outside crate'), 'the start scene was read through the link');
  const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
  assert.ok(logs.some(({ message }) => message.startsWith('Scene load failed; using a temporary playground: ') &&
    message.includes('leads out of the project folder')), JSON.stringify(logs));
}

await runParts({ trustOnEveryRoad, containmentOnEveryRoad, textOnEveryRoad, sizeLimitsOnEveryRoad,
  scenesLinkedOutOfTheProject },
  { clients, root, passed: 'Safety roads test passed' });
