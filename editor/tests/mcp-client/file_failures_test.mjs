// Every file a scene names may fail, anywhere: a table of files (material textures of each slot, models and
// their stand-in images, effect files and their sprites, the sky's images, large images, audio clips, the
// game interface's fonts and images) and of failures (missing, undecodable,
// too large, replaced by a failing file while the editor has it open), at open and while running, beside
// good files of the other kinds. For each row the headless editor on lavapipe, with the Vulkan validation
// layer on, stays up and answers, the Console, zerel_logs_get and standard error name the file, the layer
// reports nothing, and the good file written back brings the picture back.
// Usage: node file_failures_test.mjs <path to zerel_editor> <path to zerel_cli> [fixture game library]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture, findColour, meanDifference, solidPng } from './capture_pixels.mjs';
import { endInput, fixtureGameFolder, initProject, runParts, scriptPaths, startHeadlessEditor, until } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-mcp-file-failures-');
const fixtureGame = process.argv[4];
const clients = [];

const kSlots = ['base_color_texture', 'normal_texture', 'metallic_roughness_texture', 'emissive_texture',
  'occlusion_texture'];
const kMaps = ['base_color', 'normal', 'metallic_roughness', 'emissive', 'occlusion'];
const goodPng = (rgba) => solidPng(rgba, 64, 64);

// What a broken image file holds, by kind; `null` is no file at all.
const kBrokenImages = {
  missing: null,
  zero: Buffer.alloc(0),
  random: Buffer.from(Array.from({ length: 700 }, (_, i) => (i * 7919 + 13) & 255)),
  truncated: goodPng([90, 140, 200, 255]).subarray(0, 70),
  text: Buffer.from('{"not": "an image"}\n'),
  tooLarge: solidPng([10, 20, 30, 255], 8193, 16),
};

// A model file damaged nine ways, from its good bytes; `null` is no file, 'folder' a folder in its place.
const kBrokenModels = {
  zero: () => Buffer.alloc(0),
  random: (good) => Buffer.from(good.map((_, i) => (i * 7919 + 13) & 255)),
  truncated: (good) => good.subarray(0, good.length >> 1),
  tailCut: (good) => good.subarray(0, good.length - 9),
  text: () => Buffer.from('not a model\n'),
  folder: () => 'folder',
  missing: () => null,
  badMagic: (good) => Buffer.concat([Buffer.from('ZERELMSX'), good.subarray(8)]),
  hugeLength: (good) => {
    const bytes = Buffer.from(good);
    bytes.writeBigUInt64LE(0xffffffffffffn, 24);
    return bytes;
  },
};

// Puts `bytes` at `file`: nothing for null, a folder for 'folder'.
function place(file, bytes) {
  fs.rmSync(file, { recursive: true, force: true });
  if (bytes === 'folder') fs.mkdirSync(file);
  else if (bytes !== null) fs.writeFileSync(file, bytes);
}

// Gives `file` a time of whole seconds, lets the running editor upload it so, then runs `write` on it and
// sets that time again: the file changed within the clock's step.
async function sameTime(at, wall, file, write) {
  const time = Math.floor(Date.now() / 1000) - 10;
  fs.utimesSync(file, time, time);
  await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.7 } } });
  await settledPicture(at);
  write();
  fs.utimesSync(file, time, time);
}

// A one-colour sprite effect that shows in any frame, its sprite `sprite`.
function spriteEffect(sprite) {
  const defaults = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'data', 'default_effect.zerelfx');
  const effect = JSON.parse(fs.readFileSync(defaults, 'utf8'));
  Object.assign(effect.emitters[0], {
    capacity: 64, burst: 0, rate: 30.0, duration: null, lifetime: [3.0, 3.0], size: [0.4, 0.4],
    sprite: { path: sprite, columns: 1, rows: 1, frames: 1, frames_per_second: 0.0 },
  });
  return Buffer.from(JSON.stringify(effect, null, 2));
}

// A unit box imported into `folder` by zerel_cli, which places it into the start scene; its model's path.
function importBox(folder, name) {
  const obj = path.join(root, `${name}-box.obj`);
  fs.writeFileSync(obj, 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n' +
    'f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n');
  const imported = spawnSync(cli, ['import', folder, obj], { encoding: 'utf8' });
  assert.equal(imported.status, 0, imported.stderr);
  return imported.stdout.match(/Imported (\S+\.zerelasset)/)[1];
}

// The template project with an imported box, an effect with its sprite, and each texture slot of the
// west wall naming a file of its own.
function courtyard(name) {
  const folder = initProject(cli, path.join(root, name));
  const model = importBox(folder, name);
  fs.mkdirSync(path.join(folder, 'Effects'));
  fs.writeFileSync(path.join(folder, 'Textures', 'spark.png'), goodPng([250, 220, 60, 255]));
  fs.writeFileSync(path.join(folder, 'Effects', 'sparks.zerelfx'), spriteEffect('Textures/spark.png'));
  const sceneFile = path.join(folder, 'Scenes', 'first_person.zerel');
  const scene = JSON.parse(fs.readFileSync(sceneFile, 'utf8'));
  const wall = scene.objects.find((object) => object.name === 'West brick wall');
  kSlots.forEach((slot, k) => {
    fs.writeFileSync(path.join(folder, 'Textures', `slot_${k}.png`), goodPng([40 + 40 * k, 200 - 30 * k, 90, 255]));
    wall.material[slot] = `Textures/slot_${k}.png`;
  });
  fs.writeFileSync(sceneFile, JSON.stringify(scene, null, 2));
  return { folder, model, wall: wall.id, sceneFile };
}

// The editor under the validation layer, whose findings go to a file of their own.
async function startEditor(folder, name, env = {}, more = {}) {
  const validation = path.join(root, `${name}-validation.txt`);
  const editorAt = await startHeadlessEditor({
    editor, root, folder, size: '1000x680', name: 'zerel-file-failures-test', keepStderr: true, ...more,
    env: {
      ...env,
      VK_INSTANCE_LAYERS: 'VK_LAYER_KHRONOS_validation',
      VK_KHRONOS_VALIDATION_LOG_FILENAME: validation,
      VK_KHRONOS_VALIDATION_DEBUG_ACTION: 'VK_DBG_LAYER_ACTION_LOG_MSG',
      VK_KHRONOS_VALIDATION_REPORT_FLAGS: 'error',
    },
  });
  clients.push(editorAt.client);
  const errors = async () => (await editorAt.call('zerel_logs_get', { errors_only: true, limit: 300 })).logs
    .map((entry) => entry.message);
  const validationFindings = () => (fs.existsSync(validation) ? fs.readFileSync(validation, 'utf8') : '');
  return { ...editorAt, errors, validationFindings };
}

// Waits up to a minute for `check`: a line that never comes fails its row, not the whole table.
async function within(check, what) {
  for (const giveUp = Date.now() + 60000; Date.now() < giveUp; await new Promise((r) => setTimeout(r, 100))) {
    const value = await check();
    if (value) return value;
  }
  throw new Error(`no ${what} within a minute`);
}

// Waits for an error line naming `file` after the first `seen` lines, also on standard error.
async function namedLine(at, seen, file, what) {
  const stderrSeen = at.stderrSeen ?? 0;
  const line = await within(async () => (await at.errors()).slice(seen).find((message) => message.includes(file)),
    `Console line naming ${file} (${what})`);
  await within(() => at.stderr().slice(stderrSeen).includes(file), `standard error line naming ${file} (${what})`);
  return line;
}

// The viewport once the scene's textures have arrived and its upload has settled: its upper part, clear
// of the error toasts the rows bring up.
async function settledPicture(at) {
  await until(async () => {
    const { assets } = (await at.call('zerel_render_get'));
    return assets.loads > 0 && assets.textures_pending === 0;
  }, 'the textures', 300);
  const { width, height, pixels } = (await capture(at.client, { scope: 'viewport', settle_frames: 2, max_dimension: 256 })).decoded;
  const rows = Math.floor(height * 0.7);
  return { width, height: rows, pixels: pixels.subarray(0, width * rows * 4) };
}

// Each row breaks one file of the running editor's scene, sends an edit so that the scene is uploaded
// again, waits for the Console line naming the file, then writes the good file back, sends the edit back
// and compares the picture with the one before the break.
async function filesFailWhileRunning() {
  const { folder, model, wall } = courtyard('running');
  const at = await startEditor(folder, 'running');
  if ((await at.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  await at.call('zerel_effect_register', { path: 'Effects/sparks.zerelfx' });
  const before = await settledPicture(at);
  const modelFile = path.join(folder, model);
  const goodModel = fs.readFileSync(modelFile);
  const rows = [];
  // Every slot meets several kinds of broken image; every kind meets several slots.
  Object.entries(kBrokenImages).forEach(([kind, bytes], i) => {
    for (const k of [i % 5, (i + 2) % 5]) {
      const file = `Textures/slot_${k}.png`;
      rows.push({ what: `${kSlots[k]} ${kind}`, file, names: ['Material textures: ', file, kSlots[k]], map: kMaps[k],
        bad: () => place(path.join(folder, file), bytes),
        good: () => place(path.join(folder, file), goodPng([40 + 40 * k, 200 - 30 * k, 90, 255])) });
    }
  });
  for (const [kind, damage] of Object.entries(kBrokenModels))
    rows.push({ what: `model ${kind}`, file: model, names: ['Models: ', model],
      bad: () => place(modelFile, damage(goodModel)), good: () => place(modelFile, goodModel) });
  // A file rewritten within the clock's step keeps its time: its size tells the change.
  rows.push({ what: 'model rewritten at the same time', file: model, names: ['Models: ', model],
    bad: () => sameTime(at, wall, modelFile, () => place(modelFile, kBrokenModels.truncated(goodModel))),
    good: () => place(modelFile, goodModel) });
  rows.push({ what: 'effect rewritten at the same time', file: 'Effects/sparks.zerelfx', names: ['Effects: ', 'Effects/sparks.zerelfx'],
    bad: () => sameTime(at, wall, path.join(folder, 'Effects', 'sparks.zerelfx'),
      () => place(path.join(folder, 'Effects', 'sparks.zerelfx'), Buffer.from('{"version": 1}'))),
    good: () => place(path.join(folder, 'Effects', 'sparks.zerelfx'), spriteEffect('Textures/spark.png')) });
  for (const [kind, bytes] of Object.entries({ missing: null, text: Buffer.from('{"version": 1, "emitters": ['),
    zero: Buffer.alloc(0) }))
    rows.push({ what: `effect ${kind}`, file: 'Effects/sparks.zerelfx', names: ['Effects: ', 'Effects/sparks.zerelfx'],
      bad: () => place(path.join(folder, 'Effects', 'sparks.zerelfx'), bytes),
      good: () => place(path.join(folder, 'Effects', 'sparks.zerelfx'), spriteEffect('Textures/spark.png')) });
  for (const kind of ['missing', 'random', 'truncated', 'tooLarge'])
    rows.push({ what: `sprite ${kind}`, file: 'Textures/spark.png', names: ['Effects: ', 'Textures/spark.png'],
      bad: () => place(path.join(folder, 'Textures', 'spark.png'), kBrokenImages[kind]),
      good: () => place(path.join(folder, 'Textures', 'spark.png'), goodPng([250, 220, 60, 255])) });

  const failures = [];
  for (const row of rows) {
    await row.bad();
    // Nothing reads the broken file before the edit below asks for an upload.
    const seen = (await at.errors()).length;
    at.stderrSeen = at.stderr().length;
    await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.5 } } });
    try {
      const line = await namedLine(at, seen, row.file, row.what);
      // The line opens with the kind of file that failed.
      assert.ok(line.startsWith(row.names[0]) && row.names.every((name) => line.includes(name)), `${row.what}: ${line}`);
    } catch (error) {
      failures.push(`${row.what}: ${error.message}`);
    }
    console.log(`row ${row.what}: broken`);
    row.good();
    await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.92 } } });
    const after = await settledPicture(at);
    const residency = (await at.call('zerel_render_get')).texture_residency;
    if (row.map && !residency.some((entry) => entry.path === row.file && entry.map === row.map))
      failures.push(`${row.what}: the good file written back is not resident`);
    const difference = meanDifference(before, after);
    if (difference > 3) failures.push(`${row.what}: the picture did not come back (mean difference ${difference.toFixed(2)})`);
    console.log(`row ${row.what}: done`);
  }
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  assert.deepEqual(failures, []);
  await endInput(at.client);
}

// A project whose scene names a broken texture, model or sprite opens with a Console line for each;
// written back, the files bring the picture back.
async function filesFailAtOpen() {
  const { folder, model, wall } = courtyard('at-open');
  const reference = await startEditor(folder, 'at-open-reference');
  if ((await reference.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  await reference.call('zerel_effect_register', { path: 'Effects/sparks.zerelfx' });
  await reference.call('zerel_scene_save');
  const before = await settledPicture(reference);
  await endInput(reference.client);

  const modelFile = path.join(folder, model);
  const goodModel = fs.readFileSync(modelFile);
  const texture = path.join(folder, 'Textures', 'slot_1.png');
  const good = fs.readFileSync(texture);
  place(texture, kBrokenImages.random);
  const at = await startEditor(folder, 'at-open');
  await namedLine(at, 0, 'Textures/slot_1.png', 'texture at open');
  place(texture, good);
  place(modelFile, kBrokenModels.truncated(goodModel));
  await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.5 } } });
  await namedLine(at, 0, model, 'model');
  await endInput(at.client);

  // Two broken files at open: the upload stops at the first, and the next upload names the second.
  const sprite = path.join(folder, 'Textures', 'spark.png');
  const goodSprite = fs.readFileSync(sprite);
  place(sprite, kBrokenImages.text);
  const reopened = await startEditor(folder, 'at-open-again');
  await namedLine(reopened, 0, 'Textures/spark.png', 'sprite at open');
  place(sprite, goodSprite);
  const seen = (await reopened.errors()).length;
  reopened.stderrSeen = reopened.stderr().length;
  await reopened.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.6 } } });
  await namedLine(reopened, seen, model, 'model after the sprite');
  place(modelFile, goodModel);
  // Any edit uploads the scene again; the picture's wall keeps its look at this roughness.
  await reopened.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.9 } } });
  const after = await settledPicture(reopened);
  const difference = meanDifference(before, after);
  assert.ok(difference < 3, `the picture came back (mean difference ${difference.toFixed(2)})`);
  assert.equal(reopened.validationFindings(), '', 'the validation layer found faults');
  await endInput(reopened.client);
}

// A texture that goes after its set was planned fails while it streams: its decoder, held back, finds
// no file. The Console names it, the pending count still comes down, and the file put back and an
// edit bring it back.
async function textureGoneWhileItStreams() {
  const { folder, wall } = courtyard('streaming');
  const at = await startEditor(folder, 'streaming', { ZEREL_TEXTURE_LOAD_DELAY_MS: '1500' });
  if ((await at.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  await settledPicture(at);
  const file = path.join(folder, 'Textures', 'late.png');
  fs.writeFileSync(file, goodPng([220, 60, 200, 255]));
  const seen = (await at.errors()).length;
  at.stderrSeen = at.stderr().length;
  await at.call('zerel_object_update', { id: wall, patch: { material: { emissive_texture: 'Textures/late.png' } } });
  // Gone only once the set is planned and the held-back decoder waits: before, it fails at planning.
  await until(async () => (await at.call('zerel_render_get')).assets.textures_pending > 0,
              'the texture planned and pending');
  fs.rmSync(file);
  const line = await namedLine(at, seen, 'Textures/late.png', 'a texture gone while it streams');
  assert.ok(line.includes('Streaming texture Textures/late.png') && line.includes('emissive_texture of "West brick wall"'), line);
  // The count is the status of the next frame, which a loaded machine draws a while after the line.
  await until(async () => (await at.call('zerel_render_get')).assets.textures_pending === 0, 'nothing is left pending');
  fs.writeFileSync(file, goodPng([220, 60, 200, 255]));
  await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.6 } } });
  await settledPicture(at);
  const residency = (await at.call('zerel_render_get')).texture_residency;
  assert.ok(residency.some((entry) => entry.path === 'Textures/late.png' && entry.map === 'emissive'),
    'the texture put back is resident');
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  await endInput(at.client);
}

// The sky: a good hdri beside a failing backdrop, at open and while running; large images beside them.
async function skyAndLargeImages() {
  const { folder, wall } = courtyard('sky');
  fs.writeFileSync(path.join(folder, 'Textures', 'sky.png'), goodPng([120, 160, 230, 255]));
  const sceneFile = path.join(folder, 'Scenes', 'first_person.zerel');
  const scene = JSON.parse(fs.readFileSync(sceneFile, 'utf8'));
  scene.atmosphere.sky = { ...scene.atmosphere.sky, hdri: 'Textures/sky.png', backdrop: 'Textures/backdrop.png' };
  fs.writeFileSync(sceneFile, JSON.stringify(scene, null, 2));
  const at = await startEditor(folder, 'sky');
  if ((await at.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  await namedLine(at, 0, 'Textures/backdrop.png', 'missing backdrop at open');
  const rows = [
    ['undecodable backdrop', 'Textures/backdrop.png', Buffer.from('text')],
    ['2500² texture', 'Textures/slot_0.png', solidPng([200, 90, 60, 255], 2500, 2500)],
    ['1254² sprite', 'Textures/spark.png', solidPng([250, 220, 60, 255], 1254, 1254)],
  ];
  await at.call('zerel_effect_register', { path: 'Effects/sparks.zerelfx' });
  for (const [what, file, bytes] of rows) {
    const seen = (await at.errors()).length;
    place(path.join(folder, file), bytes);
    await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.3 + seen * 0.01 } } });
    await at.call('zerel_viewport_capture', { scope: 'viewport', settle_frames: 2, max_dimension: 256 });
    if (what.includes('backdrop')) {
      const line = await namedLine(at, seen, file, what);
      assert.ok(line.startsWith('Sky: '), line);
    }
    console.log(`row ${what}: the editor answers`);
  }
  fs.writeFileSync(path.join(folder, 'Textures', 'backdrop.png'), goodPng([30, 60, 90, 255]));
  await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.92 } } });
  await settledPicture(at);
  // The hdri rewritten within the clock's step keeps its time: its size tells the change.
  const hdri = path.join(folder, 'Textures', 'sky.png');
  await sameTime(at, wall, hdri, () => place(hdri, kBrokenImages.truncated));
  const seen = (await at.errors()).length;
  at.stderrSeen = at.stderr().length;
  await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.5 } } });
  const line = await namedLine(at, seen, 'Textures/sky.png', 'hdri rewritten at the same time');
  assert.ok(line.startsWith('Sky: '), line);
  place(hdri, goodPng([120, 160, 230, 255]));
  await at.call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.92 } } });
  await settledPicture(at);
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  await endInput(at.client);
}

// A looping tone of `seconds` at 48 kHz, 16-bit mono, peak 16000 / 32768.
function toneWav(seconds = 1) {
  const rate = 48000, frames = rate * seconds;
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + frames * 2, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22); wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28); wav.writeUInt16LE(2, 32); wav.writeUInt16LE(16, 34);
  wav.write('data', 36); wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) wav.writeInt16LE(Math.round(16000 * Math.sin(2 * Math.PI * 440 * i / rate)), 44 + i * 2);
  return wav;
}

// Audio clips: a speaker left of the camera plays a good clip, one to its right a clip broken each way.
// Each row plays: the Console, zerel_logs_get and standard error name the broken clip, and the good one
// beside it starts; the clip written back starts at the next Play. SDL's disk driver writes what the
// output plays (32-bit float stereo) to a file: the first Play is heard on both sides.
async function audioClips() {
  const folder = initProject(cli, path.join(root, 'audio'), '--empty');
  // Without a script backend Play needs no build.
  const manifestPath = path.join(folder, 'zerel-project.json');
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  delete manifest.script_backend;
  delete manifest.csharp_project;
  fs.writeFileSync(manifestPath, JSON.stringify(manifest, null, 2));
  fs.mkdirSync(path.join(folder, 'Audio'), { recursive: true });
  const good = toneWav();
  fs.writeFileSync(path.join(folder, 'Audio', 'left.wav'), good);
  fs.writeFileSync(path.join(folder, 'Audio', 'right.wav'), good);
  const output = path.join(root, 'audio-output.raw');
  const at = await startEditor(folder, 'audio', { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: output });
  // The eye at (0, 1, 4) looking down -z: its right is +x.
  await at.call('zerel_camera_set', { target: [0, 1, 0], distance: 4, yaw: 0, pitch: 0 });
  const speaker = (name, x, clip) => at.call('zerel_object_create', { object: { name, primitive: 'Cube',
    transform: { position: [x, 1, 4] }, audio: { clip, enabled: true, play_on_start: true, pause_with_world: true,
      looping: true, volume: 1, pitch: 1, min_distance: 1, max_distance: 50 } } });
  await speaker('Left speaker', -3, 'Audio/left.wav');
  await speaker('Right speaker', 3, 'Audio/right.wav');
  const clip = path.join(folder, 'Audio', 'right.wav');
  const messages = async () => (await at.call('zerel_logs_get', { limit: 300 })).logs.map((entry) => entry.message);
  // Plays until the scene's sounds have started, then stops: the lines the start logged.
  const play = async () => {
    const seen = (await messages()).length;
    at.errorsSeen = (await at.errors()).length;
    at.stderrSeen = at.stderr().length;
    await until(async () => !(await at.raw('zerel_play_control', { action: 'play' })).isError && (await at.status()).playing,
      'Play to start');
    await within(async () => (await messages()).slice(seen).some((line) => line.startsWith('Audio output: ')), 'the audio output');
    const lines = (await messages()).slice(seen);
    return { lines, stop: () => at.call('zerel_play_control', { action: 'stop' }), seen };
  };
  const first = await play();
  await until(() => fs.existsSync(output) && fs.statSync(output).size > 8 * 48000 * 0.5, 'half a second of output');
  await first.stop();
  let left = 0, right = 0;
  const bytes = fs.readFileSync(output);
  for (let offset = 0; offset + 8 <= bytes.length; offset += 8) {
    left = Math.max(left, Math.abs(bytes.readFloatLE(offset)));
    right = Math.max(right, Math.abs(bytes.readFloatLE(offset + 4)));
  }
  assert.ok(left > 0.02 && right > 0.02, `both speakers sound: ${left} ${right}`);
  const rows = Object.entries(kBrokenImages).filter(([kind]) => kind !== 'tooLarge')
    .map(([kind, bytes]) => ({ what: kind, bytes: kind === 'truncated' ? good.subarray(0, 30) : bytes }));
  rows.push({ what: 'folder', bytes: 'folder' });
  const failures = [];
  const started = (lines, name) => !lines.some((line) => line.startsWith(`Audio on ${name}: `));
  for (const row of rows) {
    place(clip, row.bytes);
    const broken = await play();
    try {
      const line = await namedLine(at, at.errorsSeen, 'Audio/right.wav', `clip ${row.what}`);
      assert.ok(line.startsWith('Audio on Right speaker: '), line);
    } catch (error) {
      failures.push(`${row.what}: ${error.message}`);
    }
    if (!started(broken.lines, 'Left speaker')) failures.push(`${row.what}: the good clip beside it failed`);
    await broken.stop();
    place(clip, good);
    const back = await play();
    await back.stop();
    if (!started(back.lines, 'Right speaker')) failures.push(`${row.what}: the clip written back fails: ${back.lines}`);
    console.log(`row clip ${row.what}: done`);
  }
  // Replaced by a failing file while it plays: Play goes on, the editor answers, the next Play names it.
  const playing = await play();
  place(clip, kBrokenImages.random);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.ok((await at.status()).playing, 'Play goes on');
  await playing.stop();
  const again = await play();
  await again.stop();
  assert.ok(again.lines.some((line) => line.startsWith('Audio on Right speaker: ') && line.includes('Audio/right.wav')),
    again.lines.join('\n'));
  place(clip, good);
  const fixed = await play();
  await fixed.stop();
  assert.ok(started(fixed.lines, 'Right speaker'), fixed.lines.join('\n'));
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  assert.deepEqual(failures, []);
  await endInput(at.client);
}

// The game interface's fonts and images, during Play with the fixture game's "UiFiles" script: a good font
// and image beside missing, undecodable and too large ones. Each broken file is named once on the Console,
// zerel_logs_get and standard error, the good image is drawn, and the good one rewritten while it shows
// keeps its pixels: the interface reads a file once per project folder.
async function gameInterfaceFiles() {
  if (!fixtureGame || !fs.existsSync(fixtureGame)) return console.log('SKIP: the fixture game library was not given');
  const { folder, config } = fixtureGameFolder(root, 'interface', fixtureGame);
  for (const sub of ['Fonts', 'Textures']) fs.mkdirSync(path.join(folder, sub));
  fs.copyFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', path.join(folder, 'Fonts', 'good.ttf'));
  fs.writeFileSync(path.join(folder, 'Fonts', 'text.ttf'), 'not a font\n');
  fs.writeFileSync(path.join(folder, 'Fonts', 'zero.ttf'), Buffer.alloc(0));
  const goodColour = [20, 230, 120];
  fs.writeFileSync(path.join(folder, 'Textures', 'ui_good.png'), solidPng([...goodColour, 255], 32, 32));
  fs.writeFileSync(path.join(folder, 'Textures', 'ui_text.png'), kBrokenImages.text);
  fs.writeFileSync(path.join(folder, 'Textures', 'ui_large.png'), solidPng([200, 30, 30, 255], 20000, 4));
  const at = await startEditor(folder, 'interface', {}, { config, args: ['--scripts', 'rust'] });
  if ((await at.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, the game interface is not drawn');
  await at.call('zerel_object_create', { object: { primitive: 'Cube', name: 'Interface', script: 'UiFiles' } });
  at.stderrSeen = 0;
  await until(async () => !(await at.raw('zerel_play_control', { action: 'play' })).isError && (await at.status()).playing,
    'Play to start');
  const broken = [['font', 'Fonts/missing.ttf'], ['font', 'Fonts/text.ttf'], ['font', 'Fonts/zero.ttf'],
    ['image', 'Textures/ui_missing.png'], ['image', 'Textures/ui_text.png'], ['image', 'Textures/ui_large.png']];
  const failures = [];
  for (const [kind, file] of broken) {
    try {
      const line = await namedLine(at, 0, file, `${kind} ${file}`);
      assert.ok(line.startsWith(`Game UI ${kind} ${file}: `), line);
    } catch (error) {
      failures.push(`${file}: ${error.message}`);
    }
  }
  const drawn = async () => findColour((await capture(at.client, { scope: 'window', settle_frames: 2 })).decoded, goodColour, 12).count;
  await until(async () => (await drawn()) > 50, 'the good image');
  fs.writeFileSync(path.join(folder, 'Textures', 'ui_good.png'), kBrokenImages.text);
  fs.writeFileSync(path.join(folder, 'Fonts', 'good.ttf'), 'not a font either\n');
  await at.call('zerel_viewport_capture', { scope: 'window', settle_frames: 5, max_dimension: 256 });
  assert.ok((await drawn()) > 50, 'the image rewritten while it shows keeps its pixels');
  const lines = await at.errors();
  for (const good of ['Fonts/good.ttf', 'Textures/ui_good.png'])
    if (lines.some((line) => line.includes(good))) failures.push(`${good}: named though it loaded`);
  for (const [, file] of broken)
    if (lines.filter((line) => line.includes(file)).length !== 1) failures.push(`${file}: not named exactly once`);
  assert.deepEqual(failures, []);
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  await at.call('zerel_play_control', { action: 'stop' });
  await endInput(at.client);
}

// Models keep their levels of detail inside the model file (the model rows above damage them); a level's
// distance stand-in names two images of its own beside the model. Each broken, the upload names it; written
// back, the picture comes back.
async function standInImages() {
  const folder = initProject(cli, path.join(root, 'standins'));
  // A bumpy card of 3200 triangles, alpha-tested in the scene: its stand-in is baked.
  const lines = [];
  const n = 40;
  for (let j = 0; j <= n; j++)
    for (let i = 0; i <= n; i++) lines.push(`v ${i / n} ${j / n} ${((i * 7 + j * 13) % 10) / 50}`, `vt ${i / n} ${j / n}`);
  for (let j = 0; j < n; j++)
    for (let i = 0; i < n; i++) {
      const a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      lines.push(`f ${a}/${a} ${b}/${b} ${c}/${c} ${d}/${d}`);
    }
  const obj = path.join(root, 'card.obj');
  fs.writeFileSync(obj, `${lines.join('\n')}\n`);
  const imported = spawnSync(cli, ['import', folder, obj], { encoding: 'utf8' });
  assert.equal(imported.status, 0, imported.stderr);
  const model = imported.stdout.match(/Imported (\S+\.zerelasset)/)[1];
  const sceneFile = path.join(folder, 'Scenes', 'first_person.zerel');
  const scene = JSON.parse(fs.readFileSync(sceneFile, 'utf8'));
  const card = scene.objects.find((object) => object.mesh);
  Object.assign(card.material, { alpha_cutoff: 0.5, base_color_texture: 'Textures/leaf.png' });
  fs.writeFileSync(sceneFile, JSON.stringify(scene, null, 2));
  fs.writeFileSync(path.join(folder, 'Textures', 'leaf.png'), goodPng([50, 200, 50, 255]));
  const baked = spawnSync(cli, ['lods', folder, '--standins'], { encoding: 'utf8' });
  assert.equal(baked.status, 0, baked.stderr);
  const images = ['standin.png', 'standin-normal.png'].map((end) => model.replace(/zerelasset$/, end));
  for (const image of images) assert.ok(fs.existsSync(path.join(folder, image)), `${image} was baked`);
  const at = await startEditor(folder, 'standins');
  if ((await at.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  const before = await settledPicture(at);
  const failures = [];
  for (const image of images)
    for (const kind of ['missing', 'random']) {
      const file = path.join(folder, image);
      const good = fs.readFileSync(file);
      place(file, kBrokenImages[kind]);
      const seen = (await at.errors()).length;
      at.stderrSeen = at.stderr().length;
      await at.call('zerel_object_update', { id: card.id, patch: { material: { roughness: 0.5 } } });
      try {
        const line = await namedLine(at, seen, image, `${image} ${kind}`);
        assert.ok(line.startsWith('Material textures: '), line);
      } catch (error) {
        failures.push(`${image} ${kind}: ${error.message}`);
      }
      place(file, good);
      await at.call('zerel_object_update', { id: card.id, patch: { material: { roughness: card.material.roughness } } });
      const difference = meanDifference(before, await settledPicture(at));
      if (difference > 3) failures.push(`${image} ${kind}: the picture did not come back (${difference.toFixed(2)})`);
      console.log(`row ${image} ${kind}: done`);
    }
  assert.deepEqual(failures, []);
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  await endInput(at.client);
}

// Mesh references their models cannot draw, a model file that is gone and a part past the model's, sit
// beside a glowing box of a good model: each is named on the Console, and the box is still drawn.
async function brokenModelsBesideAGoodOne() {
  const folder = initProject(cli, path.join(root, 'beside'), '--empty');
  importBox(folder, 'beside');
  const sceneFile = path.join(folder, 'Scenes', 'main.zerel');
  const scene = JSON.parse(fs.readFileSync(sceneFile, 'utf8'));
  const box = scene.objects.find((object) => object.mesh);
  Object.assign(box, { name: 'Glowing box', transform: { position: [0, 1, 0], rotation: [0, 0, 0], scale: [2, 2, 2] } });
  Object.assign(box.material, { color: [1, 0, 0], emission: 5 });
  const beside = (id, name, mesh) => ({ ...structuredClone(box), id, name, parent: box.parent,
    transform: { position: [4 * (id - box.id), 1, 0], rotation: [0, 0, 0], scale: [1, 1, 1] },
    mesh: { ...box.mesh, ...mesh } });
  scene.objects.push(beside(box.id + 1, 'Past the parts', { part: 5 }),
    beside(box.id + 2, 'Gone', { path: 'Assets/gone.zerelasset' }));
  fs.writeFileSync(sceneFile, JSON.stringify(scene, null, 2));
  const at = await startEditor(folder, 'beside');
  if ((await at.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
  await namedLine(at, 0, 'Assets/gone.zerelasset', 'the model that is gone');
  await namedLine(at, 0, 'Models: Past the parts: Mesh part does not exist', 'the part past the model\'s');
  const { pixels } = await settledPicture(at);
  let glowing = 0;
  for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 150 && pixels[i + 1] < 90 && pixels[i + 2] < 90) glowing++;
  assert.ok(glowing > 200, `the glowing box is drawn (${glowing} red pixels)`);
  assert.equal(at.validationFindings(), '', 'the validation layer found faults');
  await endInput(at.client);
}

const parts = { filesFailWhileRunning, filesFailAtOpen, textureGoneWhileItStreams, skyAndLargeImages, audioClips,
  gameInterfaceFiles, standInImages, brokenModelsBesideAGoodOne };

await runParts(parts, { clients, root, passed: 'PASS: every failing file is named and mended in the running editor' });
