// Sky images and large images through the running programs, driven by the official MCP SDK client: a scene
// whose sky or backdrop file is missing or does not decode opens, keeps answering through live sky edits
// and camera moves with the Vulkan validation layer quiet, draws the image that did load, names the failing
// file in the Console, and shows the image once the file is mended; images of every shrink ratio the
// resizes meet are imported by zerel_cli and the editor and drawn as effect sprites.
// Usage: node sky_files_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { capture, decodePng, solidPng } from './capture_pixels.mjs';
import { initProject, runParts, scriptPaths, startHeadlessEditor, until, writeFountain } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-sky-');
const clients = [];
const keep = (name, shot) => fs.writeFileSync(path.join(artifacts, name), shot.png);

// The Khronos validation layer on the editor's instance, its errors written to `log` (not to standard
// output, which carries the protocol).
function validationEnv(log) {
  const folder = path.join(root, 'layer-settings');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'vk_layer_settings.txt'), [
    'khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG',
    'khronos_validation.report_flags = error',
    `khronos_validation.log_filename = ${log}`, ''].join('\n'));
  return { VK_INSTANCE_LAYERS: 'VK_LAYER_KHRONOS_validation', VK_LAYER_SETTINGS_PATH: folder };
}

const validationErrors = (log) => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').match(/VUID-[\w-]+/g) ?? [] : []);

// The mean colour of a capture.
function meanColour({ pixels }) {
  const sum = [0, 0, 0];
  for (let i = 0; i < pixels.length; i += 4) for (let c = 0; c < 3; c++) sum[c] += pixels[i + c];
  return sum.map((value) => value / (pixels.length / 4));
}

// Writes `sky` (the atmosphere's sky keys) into the scene file `name` of `folder`.
function writeSkyScene(folder, name, sky) {
  const scene = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'main.zerel'), 'utf8'));
  Object.assign(scene.atmosphere.sky, sky);
  fs.writeFileSync(path.join(folder, 'Scenes', name), JSON.stringify(scene, null, 2));
}

// Opens with a good sky and a missing backdrop (the start scene), then a scene with an undecodable sky and a
// good backdrop, then one where both fail; in the first a live sky change and a camera move follow, and the
// missing backdrop written at last is drawn at the next upload. Each failing file is named in the Console.
async function failingSkyFilesLeaveTheEditorUp() {
  const folder = initProject(cli, path.join(root, 'sky'), '--empty');
  const sky = path.join(folder, 'Sky');
  fs.mkdirSync(sky);
  fs.writeFileSync(path.join(sky, 'orange.png'), solidPng([255, 110, 0, 255], 64, 32));
  fs.writeFileSync(path.join(sky, 'blue.png'), solidPng([0, 60, 255, 255], 64, 32));
  fs.writeFileSync(path.join(sky, 'green.png'), solidPng([0, 255, 40, 255], 64, 32));
  fs.writeFileSync(path.join(sky, 'broken.png'), 'not an image at all');
  writeSkyScene(folder, 'main.zerel', { hdri: 'Sky/orange.png', backdrop: 'Sky/missing.png' });
  writeSkyScene(folder, 'reverse.zerel', { hdri: 'Sky/broken.png', backdrop: 'Sky/green.png' });
  writeSkyScene(folder, 'neither.zerel', { hdri: 'Sky/gone.png', backdrop: 'Sky/broken.png' });
  const log = path.join(root, 'validation.txt');
  const { client, call, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-sky-test', env: validationEnv(log) });
  clients.push(client);
  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  let seen = 0;
  const consoleLine = (expected) => until(async () => {
    const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
    const lines = logs.map((entry) => entry.message).filter((message) => message.includes('sky image'));
    return lines.length > seen && lines.slice(seen).find((line) => line.includes(expected));
  }, `the Console line naming ${expected}`);
  const shot = async (name) => {
    const taken = await capture(client, { scope: 'viewport', settle_frames: 2 });
    keep(`sky-${name}.png`, taken);
    const mean = meanColour(taken.decoded);
    console.log(`${name}: mean colour ${mean.map((c) => c.toFixed(0)).join(', ')}`);
    return mean;
  };
  // A picture whose mean colour passes `test`: the frames after an upload may take a moment.
  const shown = (name, test, what) => until(async () => {
    const mean = await shot(name);
    return test(mean) && mean;
  }, `${what} in the picture`);
  const greenest = ([r, g, b]) => g > r + 40 && g > b + 40;
  const seenLines = async () => {
    const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
    seen = logs.filter((entry) => entry.message.includes('sky image')).length;
  };

  await call('zerel_camera_set', { target: [0, 2, 0], distance: 4, pitch: -0.4, yaw: 0 });
  await consoleLine(`Opening sky image ${path.join(sky, 'missing.png')}`);
  await seenLines();
  await shown('good-hdri-missing-backdrop', ([r, g, b]) => r > b + 40 && r > g, 'the orange sky that loaded');

  await call('zerel_scene_update', { patch: { atmosphere: { sky: { hdri: 'Sky/blue.png' } } } });
  for (const yaw of [0.8, 1.6, 2.4]) await call('zerel_camera_set', { target: [0, 2, 0], distance: 4, pitch: -0.4, yaw });
  await consoleLine(`Opening sky image ${path.join(sky, 'missing.png')}`);
  await seenLines();
  await shown('live-hdri-missing-backdrop', ([r, , b]) => b > r + 40, 'the sky set live');

  // The mended backdrop is read at the next upload; the sky, whose file did not change, stays.
  fs.copyFileSync(path.join(sky, 'green.png'), path.join(sky, 'missing.png'));
  await call('zerel_scene_update', { patch: { atmosphere: { sky: { backdrop_intensity: 0.9 } } } });
  await shown('mended-backdrop', greenest, 'the mended backdrop');
  const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
  assert.equal(logs.filter((entry) => entry.message.includes('sky image')).length, seen, 'no sky line after the mend');

  // The backdrop replaced by a file that does not decode while it is drawn: named, the picture kept; the
  // good bytes written back are read again.
  fs.writeFileSync(path.join(sky, 'missing.png'), 'not an image either');
  await call('zerel_scene_update', { patch: { atmosphere: { sky: { backdrop_intensity: 0.8 } } } });
  await consoleLine('Decoding sky image Sky/missing.png');
  await seenLines();
  const kept = await shot('backdrop-broken-while-drawn');
  assert.ok(kept[1] > kept[0] + 40, 'the backdrop drawn before stays');
  fs.writeFileSync(path.join(sky, 'missing.png'), solidPng([255, 255, 255, 255], 64, 32));
  await call('zerel_scene_update', { patch: { atmosphere: { sky: { backdrop_intensity: 0.7 } } } });
  await shown('backdrop-written-back', (mean) => mean.every((c) => c > 120), 'the white backdrop written back');

  await call('zerel_scene_open', { path: 'Scenes/reverse.zerel', discard_unsaved: true });
  await consoleLine('Decoding sky image Sky/broken.png');
  await seenLines();
  await shown('broken-hdri-good-backdrop', greenest, 'the backdrop that loaded');

  await call('zerel_scene_open', { path: 'Scenes/neither.zerel', discard_unsaved: true });
  await consoleLine(`Opening sky image ${path.join(sky, 'gone.png')}`);
  await call('zerel_camera_set', { target: [0, 2, 0], distance: 6, pitch: -0.2, yaw: 0.3 });
  // The images of the scene before are not drawn for files that did not load.
  assert.ok(!greenest(await shot('neither-loads')), 'the analytic sky, not the last backdrop');
  // An effect previewed in this scene plays: the sky's failure, already named, does not refuse it.
  writeFountain(folder);
  await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', position: [0, 1.5, 0] });
  const fountainPixels = async () => {
    const taken = await capture(client, { scope: 'viewport', settle_frames: 2 });
    keep('sky-neither-loads-preview.png', taken);
    const { pixels } = taken.decoded;
    let bright = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 220 && pixels[i + 1] > 220) bright++;
    return bright;
  };
  let fountain = 0;
  for (let attempt = 0; attempt < 20 && fountain <= 200; attempt++) fountain = await fountainPixels();
  assert.ok(fountain > 200, `the previewed fountain under a sky that failed: ${fountain} bright pixels`);
  const previewLines = (await call('zerel_logs_get', { errors_only: true, limit: 300 })).logs
    .map((entry) => entry.message).filter((message) => message.startsWith('Effect preview'));
  assert.deepEqual(previewLines, [], 'the preview was not refused');
  assert.equal((await status()).backend, 'Vulkan', 'the editor still answers');
  assert.deepEqual(validationErrors(log), [], 'the validation layer found nothing');
}

// The PNG header's size of a file.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Every image the command wrote into the project's Assets folder.
function writtenImages(folder) {
  const found = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith('.png')) found.push(full);
    }
  };
  walk(path.join(folder, 'Assets'));
  return found;
}

// Imports of images whose shrink ratios stb_image_resize's assertion refused (1254 and 1500 to 1024, 2500
// and 3000 to 2048), odd and one-pixel sides and an OBJ whose map_Kd is large, by zerel_cli and by the
// editor; then the project's own 1254² brick picture as an effect's sprite (shrunk to 1024) and a preview.
async function largeImagesOnEveryRoad() {
  const folder = initProject(cli, path.join(root, 'large'));
  const images = path.join(root, 'images');
  fs.mkdirSync(images);
  const colour = [90, 140, 200, 255];
  const cases = [
    // [width, height, --texture-size or null, written width, written height]
    [1254, 1254, 1024, 1024, 1024],
    [1500, 1500, 1024, 1024, 1024],
    [2500, 2500, null, 2048, 2048],
    [3000, 3000, null, 2048, 2048],
    [2500, 2500, 1024, 1024, 1024],
    [2501, 1203, null, 2048, 985],
    [3001, 7, null, 2048, 5],
    [1, 5000, null, 1, 2048],
    [5000, 1, 1024, 1024, 1],
  ];
  for (const [width, height, size, wantWidth, wantHeight] of cases) {
    const source = path.join(images, `image-${width}x${height}.png`);
    fs.writeFileSync(source, solidPng(colour, width, height));
    const run = spawnSync(cli, ['import', folder, source, ...(size ? ['--texture-size', String(size)] : [])],
      { encoding: 'utf8' });
    const what = `${width}×${height}${size ? ` at ${size}` : ''}`;
    assert.equal(run.status, 0, `import of ${what}: status ${run.status} signal ${run.signal} ${run.stderr}`);
    const written = run.stdout.match(/^Imported (.*)$/m)?.[1];
    assert.ok(written, `import of ${what} names its file: ${run.stdout}`);
    assert.deepEqual(pngSize(path.join(folder, written)), [wantWidth, wantHeight], `${what}: written size`);
    const { pixels } = decodePng(fs.readFileSync(path.join(folder, written)));
    assert.deepEqual([...pixels.subarray(0, 4)], colour, `${what}: a solid picture keeps its colour`);
  }

  // A model whose base colour map is a large picture: its bundle holds the map shrunk to 2048.
  const model = path.join(images, 'panel.obj');
  fs.writeFileSync(path.join(images, 'panel.mtl'), 'newmtl panel\nKd 1 1 1\nmap_Kd image-2500x2500.png\n');
  fs.writeFileSync(model, ['mtllib panel.mtl', 'v 0 0 0', 'v 1 0 0', 'v 1 1 0', 'v 0 1 0', 'vt 0 0', 'vt 1 0',
    'vt 1 1', 'vt 0 1', 'vn 0 0 1', 'usemtl panel', 'f 1/1/1 2/2/1 3/3/1', 'f 1/1/1 3/3/1 4/4/1', ''].join('\n'));
  const before = new Set(writtenImages(folder));
  const modelRun = spawnSync(cli, ['import', folder, model], { encoding: 'utf8' });
  assert.equal(modelRun.status, 0, `import of the OBJ: status ${modelRun.status} signal ${modelRun.signal} ${modelRun.stderr}`);
  const maps = writtenImages(folder).filter((file) => !before.has(file));
  assert.deepEqual(maps.map(pngSize), [[2048, 2048]], `the OBJ's map: ${maps}`);

  const { client, call, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-large-images-test' });
  clients.push(client);
  const job = (id) => until(async () => {
    const record = await call('zerel_job_get', { job_id: id });
    return record.status !== 'running' && record;
  }, `job ${id}`);
  const imported = await job((await call('zerel_asset_import', { paths: [path.join(images, 'image-3000x3000.png')] })).job_id);
  assert.equal(imported.status, 'succeeded', JSON.stringify(imported));
  const texture = imported.result.assets.map((asset) => asset.path).find((asset) => asset.endsWith('.png'));
  assert.deepEqual(pngSize(path.join(folder, texture)), [2048, 2048]);

  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no sprite is uploaded');
  assert.deepEqual(pngSize(path.join(folder, 'Textures', 'brick_albedo.png')), [1254, 1254]);
  const defaults = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'data', 'default_effect.zerelfx');
  const effect = JSON.parse(fs.readFileSync(defaults, 'utf8'));
  Object.assign(effect.emitters[0], { sprite: { path: 'Textures/brick_albedo.png' }, burst: 0, rate: 30, duration: null,
    lifetime: [3, 3], size: [1, 1] });
  fs.mkdirSync(path.join(folder, 'Effects'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Effects', 'bricks.zerelfx'), JSON.stringify(effect, null, 2));
  await call('zerel_effect_register', { path: 'Effects/bricks.zerelfx' });
  await call('zerel_effect_preview', { path: 'Effects/bricks.zerelfx', position: [0, 1, 0] });
  const shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('large-brick-sprite.png', shot);
  assert.equal((await status()).backend, 'Vulkan', 'the editor still answers');
  const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
  assert.deepEqual(logs.map((entry) => entry.message).filter((message) => message.startsWith('Material textures')), []);
}

const parts = { failingSkyFilesLeaveTheEditorUp, largeImagesOnEveryRoad };

await runParts(parts, { clients, root, passed: 'PASS: sky files and large images in the running programs through the MCP SDK client' });
