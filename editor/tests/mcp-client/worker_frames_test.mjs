// What a running headless editor on lavapipe does with the worker's frames, through the official MCP SDK
// client: an effect preview puts particles into the viewport and its controls pause, step and clear
// them; the status and profile answers carry the figures of the frames taken in; during play the
// entities the game changes show the game's values, a step's state is read at once, sounds are heard from the
// editor camera and sounds past the output's limits are named, and the game's interface is drawn at its limits
// and sends its slider's values. The pictures are kept under build/test-artifacts.
// Usage: node worker_frames_test.mjs <path to zerel_editor> <path to zerel_cli> [<fixture game library>]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { capture, findColour } from './capture_pixels.mjs';
import {
  endInput, fixtureGameFolder, runParts, startHeadlessEditor, texturesArrived, until, writeFountain, scriptPaths,
  initProject,
} from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-frames-');
const fixtureGame = process.argv[4];
const clients = [];

const project = (name) => initProject(cli, path.join(root, name), '--empty');

async function startEditor(folder, { args = [], config, size = '960x600' } = {}) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size, args, config, name: 'zerel-frames-test' });
  clients.push(editorAt.client);
  return { ...editorAt, vulkan: (await editorAt.status()).backend === 'Vulkan' };
}

// Pixels whose colour differs from the same pixel of `base` by more than `tolerance` in any channel.
function changedPixels(base, shot, tolerance = 40) {
  assert.deepEqual([base.width, base.height], [shot.width, shot.height]);
  let count = 0;
  for (let i = 0; i < base.pixels.length; i += 4)
    if ([0, 1, 2].some((c) => Math.abs(base.pixels[i + c] - shot.pixels[i + c]) > tolerance)) count++;
  return count;
}

// zerel_effect_preview reaches the worker: particles appear where the viewport had none; Pause holds them
// (two captures agree), one Step moves the paused preview on, Stop clears them again, also once the
// file is gone.
async function effectPreviewShowsParticles() {
  const folder = project('effect');
  writeFountain(folder);
  const { client, call, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_camera_set', { target: [0, 0.5, 0], distance: 5, pitch: 0.2, yaw: 0.5 });
  const before = await capture(client, { scope: 'viewport', settle_frames: 2 });
  fs.writeFileSync(path.join(artifacts, 'effect-preview-before.png'), before.png);

  const answer = await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', position: [0, 0.5, 0] });
  assert.deepEqual(answer, { control: 'replay', path: 'Effects/fountain.zerelfx', position: [0, 0.5, 0] });
  let playing;
  await until(async () => {
    playing = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return changedPixels(before.decoded, playing.decoded) > 2000;
  }, 'particles in the viewport');
  fs.writeFileSync(path.join(artifacts, 'effect-preview.png'), playing.png);

  await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', control: 'pause' });
  // The pause lands between frames: once two captures in a row agree, the preview stands still.
  let held;
  await until(async () => {
    const first = await capture(client, { scope: 'viewport', settle_frames: 1 });
    held = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return changedPixels(first.decoded, held.decoded) === 0;
  }, 'the paused preview to stand still');
  assert.ok(changedPixels(before.decoded, held.decoded) > 2000, 'the paused preview keeps its particles');
  // One step is 1/60 s: this slow fountain's particles move about half a pixel, so their soft edges
  // change by some 10 to 130 levels, often less than the 40 the other looks allow. A paused preview
  // draws the same picture every frame, so a finer look still sees only the step.
  await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', control: 'step' });
  const stepped = await until(async () => {
    const shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return changedPixels(held.decoded, shot.decoded, 8) > 20 && shot;
  }, 'the step to move the particles');
  assert.ok(changedPixels(before.decoded, stepped.decoded) > 2000, 'the stepped preview keeps its particles');

  // Stop reads no file: with the fountain deleted meanwhile it still succeeds and clears the particles,
  // while a pause, which needs the file, names the missing one.
  fs.rmSync(path.join(folder, 'Effects', 'fountain.zerelfx'));
  const pause = await client.callTool({
    name: 'zerel_effect_preview', arguments: { path: 'Effects/fountain.zerelfx', control: 'pause' },
  });
  assert.ok(pause.isError && pause.content[0].text.includes('Reading Effects/fountain.zerelfx'), JSON.stringify(pause));
  const stopped = await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', control: 'stop' });
  assert.equal(stopped.control, 'stop');
  await until(async () => {
    const shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return changedPixels(before.decoded, shot.decoded) < 50;
  }, 'Stop to clear the particles');
  await endInput(client);
}

// Sparks and hits emit once: their emitters only burst (duration 0, no rate). The preview a user asks
// for shows that burst, however long the upload of the scene's textures with it took (on lavapipe about
// a second for the template's): long-lived, still particles stay in every later frame, so each capture
// after the preview holds them.
async function burstPreviewShowsItsBurst() {
  const folder = initProject(cli, path.join(root, 'burst'));
  writeFountain(folder);
  const effect = JSON.parse(fs.readFileSync(path.join(folder, 'Effects', 'fountain.zerelfx'), 'utf8'));
  Object.assign(effect.emitters[0], {
    burst: 200, rate: 0.0, duration: 0.0, lifetime: [120.0, 120.0], radius: 0.6, velocity: [0, 0, 0],
    velocity_spread: [0, 0, 0],
  });
  fs.writeFileSync(path.join(folder, 'Effects', 'sparks.zerelfx'), JSON.stringify(effect, null, 2));
  const { client, call, status, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_camera_set', { target: [0, 0.5, 0], distance: 5, pitch: 0.2, yaw: 0.5 });
  await capture(client, { scope: 'viewport', settle_frames: 2 });
  await texturesArrived(status);
  const before = await capture(client, { scope: 'viewport', settle_frames: 2 });
  await call('zerel_effect_preview', { path: 'Effects/sparks.zerelfx', position: [0, 0.5, 0] });
  for (let look = 0; look < 3; look++) {
    const shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
    fs.writeFileSync(path.join(artifacts, `burst-preview-${look}.png`), shot.png);
    assert.ok(changedPixels(before.decoded, shot.decoded) > 2000, `capture ${look} after the preview shows its burst`);
  }
  await endInput(client);
}

// "New particle effect" and then the effect editor's Replay, clicked in the painted UI: the new effect
// keeps its particles in the viewport, where the engine's default (one spark of 65 ms) was gone before
// a capture could see it. The preview plays where the camera looked when the effect was made; the
// camera's target then moves 3 m along x, so that the flame shows at the viewport's left.
async function newEffectPreviewKeepsShowing() {
  const folder = project('new-effect');
  const { client, call, vulkan } = await startEditor(folder, { size: '1500x940' });
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  // 1500×940 layout: the effect editor opens at the window's right edge.
  const newEffect = [307, 685], replay = [1162, 210], aside = [100, 400];
  const clickAt = (at) => call('zerel_ui_input', {
    events: [{ move: at }, { wait: 1 }, { click: at }, { wait: 3 }, { move: aside }, { wait: 2 }] });
  await call('zerel_camera_set', { target: [0, 0.5, 0], distance: 5, pitch: 0.2, yaw: 0 });
  await clickAt(newEffect);
  await call('zerel_camera_set', { target: [3, 0.5, 0], distance: 5, pitch: 0.2, yaw: 0 });
  const before = await capture(client, { scope: 'viewport', settle_frames: 2 });
  fs.writeFileSync(path.join(artifacts, 'new-effect-before.png'), before.png);
  await clickAt(replay);
  assert.ok(fs.existsSync(path.join(folder, 'Effects', 'new-effect.zerelfx')), 'Replay saved the new effect');
  // Only the columns left of the window's left edge are compared.
  const leftPart = ({ width, height, pixels }) => {
    const kept = Math.floor(width * 0.25);
    const out = Buffer.alloc(kept * height * 4);
    for (let y = 0; y < height; y++) pixels.copy(out, y * kept * 4, y * width * 4, (y * width + kept) * 4);
    return { width: kept, height, pixels: out };
  };
  const changed = (shot) => changedPixels(leftPart(before.decoded), leftPart(shot.decoded));
  await until(async () => changed(await capture(client, { scope: 'viewport', settle_frames: 2 })) > 100,
    'the new effect\'s particles in the viewport');
  // A second on, the flame still burns.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const later = await capture(client, { scope: 'viewport', settle_frames: 2 });
  fs.writeFileSync(path.join(artifacts, 'new-effect-preview.png'), later.png);
  assert.ok(changed(later) > 100, 'the particles are gone a second later');
  // An attachment point the effect runtime cannot spawn at is refused by the preview's own call, which
  // says why; the flame that burns meanwhile goes on.
  const attachmentX = [1195, 260];
  await call('zerel_ui_input', { events: [{ click: attachmentX, modifiers: ['ctrl'] }, { wait: 2 },
    { key: 'A', modifiers: ['ctrl'] }, { text: '1e30' }, { wait: 2 }, { key: 'Enter' }, { wait: 3 }] });
  await clickAt(replay);
  const errors = (await call('zerel_logs_get', { errors_only: true, limit: 100 })).logs.map((entry) => entry.message);
  assert.ok(errors.includes('The preview position must be finite and within 10000000 m of the origin'), errors.join('\n'));
  assert.ok(!errors.some((line) => line.startsWith('Effect preview: ')), errors.join('\n'));
  assert.ok(changed(await capture(client, { scope: 'viewport', settle_frames: 2 })) > 100, 'the flame went out');
  await endInput(client);
}

// The first pass of a frame takes in the frame's figures: the status reports the rendered size and the
// profile's frames carry their draws' size, object count, the worker's stage spans and, where the device
// writes timestamps, GPU time.
async function frameIntakeStatistics() {
  const { client, call, status, vulkan } = await startEditor(project('stats'));
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Box' } });
  await call('zerel_object_create', { object: { primitive: 'Sphere', name: 'Ball', transform: { position: [2, 0, 0] } } });
  await capture(client, { scope: 'viewport', settle_frames: 2 });
  const now = await until(async () => {
    const answer = await status();
    return answer.viewport_size[0] > 0 && answer;
  }, 'a rendered size in the status');
  assert.ok(now.viewport_size[1] > 0, JSON.stringify(now.viewport_size));
  const frames = await until(async () => {
    const { profile } = await call('zerel_get_profile', { frame_limit: 120 });
    const drawn = profile.frames.filter((frame) => frame.objects >= 2 && frame.size[0] > 0);
    if (!drawn.length) return false;
    if (now.gpu_timestamps_supported && !drawn.some((frame) => frame.gpu)) return false;
    return drawn;
  }, 'profile frames with their figures');
  const last = frames[frames.length - 1];
  assert.deepEqual(last.size, now.viewport_size);
  // The worker's CPU stages of the frame, the renderer's three among them, with their times.
  const stages = ['World / target setup and view latch', 'Instances / transform uploads', 'Scene / BVH / uniforms',
    'Record render commands', 'Publish scene changes'];
  assert.deepEqual(last.cpu_spans.map((span) => span.stage), stages, JSON.stringify(last.cpu_spans));
  for (const span of last.cpu_spans) assert.ok(span.end_ms >= span.start_ms, JSON.stringify(span));
  const { profile } = await call('zerel_get_profile', {});
  assert.ok(profile.statistics['CPU Record render commands'].max > 0,
    JSON.stringify(profile.statistics['CPU Record render commands']));
  if (now.gpu_timestamps_supported) {
    const timed = frames.find((frame) => frame.gpu);
    assert.ok(timed.gpu.total_ms > 0, JSON.stringify(timed.gpu));
  } else {
    console.log('NOTE: the device writes no timestamps; the GPU figures stay pending');
  }
  // In fullscreen the statistics overlay shows these figures over the frame: its box is kept to look at.
  await call('zerel_render_set', { fullscreen: true });
  const overlay = await capture(client, { scope: 'window', settle_frames: 3 });
  fs.writeFileSync(path.join(artifacts, 'statistics-overlay.png'), overlay.png);
  await endInput(client);
}

// In near-deadline scheduling the worker prepares each frame just before the UI's next one, at whatever rate
// the UI runs: under a frame-rate cap of 10 a frame of a running effect preview waits for the UI far less
// than a whole UI frame, not the 80 ms or more of frames timed for a 60 Hz display.
async function nearDeadlineFramesFollowTheFrameRate() {
  const folder = project('deadline');
  writeFountain(folder);
  const { call, vulkan } = await startEditor(folder, { args: ['--max-fps', '10'] });
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_render_set', { scheduling: 'Late', slack_ms: 0 });
  await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', position: [0, 0.5, 0] });
  // The UI's frame interval is smoothed over its frames: a few seconds at 10 frames a second settle it.
  await new Promise((resolve) => setTimeout(resolve, 6000));
  const { profile } = await call('zerel_get_profile', { frame_limit: 12 });
  const shown = profile.frames.filter((frame) => frame.ui_submitted_ms != null);
  assert.ok(shown.length >= 8, JSON.stringify(profile.frames.map((frame) => frame.id)));
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const waited = median(shown.map((frame) => frame.ui_submitted_ms - frame.ready_ms));
  const uiFrame = median(shown.slice(1).map((frame, i) => frame.ui_submitted_ms - shown[i].ui_submitted_ms));
  console.log(`frames waited ${waited.toFixed(1)} ms for a UI frame every ${uiFrame.toFixed(1)} ms`);
  assert.ok(uiFrame > 80, `the UI ran faster than its cap: ${uiFrame} ms`);
  assert.ok(waited < 0.6 * uiFrame, `prepared ${waited.toFixed(1)} ms before the UI took them, of ${uiFrame.toFixed(1)} ms`);
}

// During play the edit scene follows the game: the fixture game writes its counters (resets, binds) into
// a cube's velocity, and the object's answer (what the inspector and hierarchy read) shows the game's
// values; the profile's frames carry the simulation's steps; Stop restores the authored values.
// An editor on a bare project folder whose gameplay is the prebuilt fixture library in the Rust place,
// trusted; none without the library.
async function startPlayEditor(name, size) {
  if (!fixtureGame || !fs.existsSync(fixtureGame)) return console.log('SKIP: the fixture game library was not given');
  const { folder, config } = fixtureGameFolder(root, name, fixtureGame);
  const started = await startEditor(folder, { args: ['--scripts', 'rust'], config, size });
  if (!started.vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  const { client, status } = started;
  started.play = () => until(async () => {
    const played = await client.callTool({ name: 'zerel_play_control', arguments: { action: 'play' } });
    return !played.isError && (await status()).playing;
  }, 'Play to start');
  started.folder = folder;
  return started;
}

async function playFollowsGame() {
  const started = await startPlayEditor('play');
  if (!started) return;
  const { client, call, status } = started;
  const created = await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Counted', script: 'Counters' } });
  const id = created.results[0].id;
  const velocity = async () => (await call('zerel_object_get', { id })).object.velocity ?? [0, 0, 0];
  assert.deepEqual(await velocity(), [0, 0, 0]);
  await started.play();
  // The game bound its one script: the velocity's second component counts that bind.
  const played = await until(async () => {
    const now = await velocity();
    return now[1] >= 1 && now;
  }, 'the game\'s values in the edit scene');
  assert.equal(played[2], 0, JSON.stringify(played));
  const playing = await status();
  assert.ok(playing.simulation_time > 0, `simulation time ${playing.simulation_time}`);
  // The frames shown during play carry the simulation's steps: their count and the timed physics,
  // fixed-script and frame-script stages.
  const stepped = await until(async () => {
    const { profile } = await call('zerel_get_profile', { frame_limit: 120 });
    return profile.frames.find((frame) => frame.fixed_steps > 0);
  }, 'a profiled frame that shows simulation steps');
  const stages = new Set(stepped.cpu_spans.map((span) => span.stage));
  for (const stage of ['Physics / dynamic scan', 'Fixed scripts', 'Frame scripts / controller'])
    assert.ok(stages.has(stage), `${stage} in ${JSON.stringify(stepped.cpu_spans)}`);
  await call('zerel_play_control', { action: 'stop' });
  assert.deepEqual(await velocity(), [0, 0, 0], 'Stop restores the authored velocity');
  await endInput(client);
}

// Paused play, one step at a time: once the status shows the step's game time, the very next object
// answer already holds the falling body's new height, the same height it holds after UI frames ran.
async function stepReadAtOnce() {
  const started = await startPlayEditor('step');
  if (!started) return;
  const { call, status } = started;
  const created = await call('zerel_object_create',
    { object: { primitive: 'Cube', name: 'Falling', dynamic: true, transform: { position: [0, 20, 0] } } });
  const id = created.results[0].id;
  const height = async () => (await call('zerel_object_get', { id })).object.transform.position[1];
  await started.play();
  await call('zerel_play_control', { action: 'pause' });
  const heights = [];
  for (let step = 0; step < 3; step++) {
    const before = (await status()).simulation_time;
    await call('zerel_play_control', { action: 'step' });
    // Polled without a pause, so the read follows the step's publication as closely as it can.
    await until(async () => (await status()).simulation_time > before, `step ${step} in the status`, 0);
    const atOnce = await height();
    await call('zerel_ui_input', { events: [{ wait: 2 }] });
    assert.equal(await height(), atOnce, `step ${step}: the height read at once is the game's newest`);
    heights.push(atOnce);
  }
  assert.ok(heights[2] < heights[0] && heights[0] < 20, `the body falls step by step: ${heights}`);
  await call('zerel_play_control', { action: 'stop' });
}

// A game's graphics request reaches the editor's render settings once per play: a setting the user
// changes afterwards stays, though the game sends the same request every frame; Stop puts back what the
// game changed and the user did not; the next play applies it again. A game that asks to quit ends Play
// and says so in the Console.
async function gameRequestsDuringPlay() {
  const started = await startPlayEditor('requests');
  if (!started) return;
  const { call, status } = started;
  const created = await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Asks', script: 'Graphics' } });
  const id = created.results[0].id;
  const settings = async () => {
    const { render_scale: scale, samples_per_frame: samples } = await call('zerel_render_get');
    return [scale, samples];
  };
  assert.deepEqual(await settings(), [1, 1]);
  for (let play = 0; play < 2; play++) {
    await started.play();
    await until(async () => (await settings())[0] === 0.5, `play ${play}: the game's render scale`);
    assert.deepEqual(await settings(), [0.5, 3]);
    await call('zerel_render_set', { render_scale: 0.75 });
    const before = (await status()).simulation_time;
    await until(async () => (await status()).simulation_time > before + 0.2, `play ${play}: further game frames`);
    assert.deepEqual(await settings(), [0.75, 3], `play ${play}: the request is applied once`);
    await call('zerel_play_control', { action: 'stop' });
    // Stop puts back what the game changed; the user's own change stays.
    assert.deepEqual(await settings(), [0.75, 1], `play ${play}: the settings after Stop`);
  }
  await started.play();
  await until(async () => (await settings())[0] === 0.5, 'the game\'s render scale once more');
  await call('zerel_play_control', { action: 'stop' });
  assert.deepEqual(await settings(), [0.75, 1], 'the settings after a play the user left alone');
  await call('zerel_object_update', { id, patch: { script: 'Quit' } });
  await started.play();
  await until(async () => !(await status()).playing, 'the game\'s quit to stop Play');
  const { logs } = await call('zerel_logs_get', { limit: 300 });
  assert.ok(logs.some((entry) => entry.message === 'The game requested quit; Play stopped.' && !entry.error),
    JSON.stringify(logs.slice(-5)));
  await endInput(started.client);
}

// A sound in play is heard from the camera the editor shows: a one-shot tone straight to the left of the
// orbit camera comes out of the left channel only, as loud as its distance makes it. SDL's disk driver
// writes what the output plays (32-bit float stereo) to a file.
// One second of 440 Hz at 48 kHz, 16-bit mono, peak 16000 / 32768.
const tone = { rate: 48000, peak: 16000 };

// An empty project `name` whose Play needs no build (no script backend), with the tone as Audio/tone.wav.
function toneProject(name) {
  const folder = project(name);
  const manifestPath = path.join(folder, 'zerel-project.json');
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  delete manifest.script_backend;
  delete manifest.csharp_project;
  fs.writeFileSync(manifestPath, JSON.stringify(manifest, null, 2));
  const { rate, peak } = tone, frames = rate;
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + frames * 2, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22); wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28); wav.writeUInt16LE(2, 32); wav.writeUInt16LE(16, 34);
  wav.write('data', 36); wav.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) wav.writeInt16LE(Math.round(peak * Math.sin(2 * Math.PI * 440 * i / rate)), 44 + i * 2);
  fs.mkdirSync(path.join(folder, 'Audio'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Audio', 'tone.wav'), wav);
  return folder;
}

async function playHearsFromTheEditorCamera() {
  const folder = toneProject('ear');
  const { rate, peak } = tone;
  const output = path.join(root, 'ear-output.raw');
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '960x600', name: 'zerel-frames-test',
    env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: output } });
  clients.push(editorAt.client);
  const { client, call } = editorAt;
  // The eye at (0, 1, 4) looking down -z: its right is +x.
  await call('zerel_camera_set', { target: [0, 1, 0], distance: 4, yaw: 0, pitch: 0 });
  await call('zerel_object_create', { object: { name: 'Speaker', primitive: 'Cube', transform: { position: [-3, 1, 4] },
    audio: { clip: 'Audio/tone.wav', enabled: true, play_on_start: true, pause_with_world: true, looping: false,
      volume: 1, pitch: 1, min_distance: 1, max_distance: 50 } } });
  await call('zerel_play_control', { action: 'play' });
  // The tone has played once the output holds more than its second.
  await until(() => fs.existsSync(output) && fs.statSync(output).size > 8 * rate * 1.5, 'the tone in the audio output');
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);

  const bytes = fs.readFileSync(output);
  let left = 0, right = 0;
  for (let offset = 0; offset + 8 <= bytes.length; offset += 8) {
    left = Math.max(left, Math.abs(bytes.readFloatLE(offset)));
    right = Math.max(right, Math.abs(bytes.readFloatLE(offset + 4)));
  }
  // Three metres away with min 1 and max 50: (1 / 3) * (47 / 49)^2 of the clip's peak.
  const expected = (peak / 32768) * (1 / 3) * (47 / 49) ** 2;
  assert.ok(Math.abs(left - expected) < 0.05 * expected, `left peak ${left}, expected ${expected}`);
  // Mostly silent on the right: on a loaded machine the tone's first buffers may be mixed before the first
  // frame request hands the simulation the camera (the left peak above is what tells the two apart).
  assert.ok(right < 0.2 * left, `right peak ${right} beside left ${left}`);
}

// Play runs the scene flattened: a script on a group's root moves none of the entities under it, and the
// Console says so at Play, naming the entity; a script on an entity without children gets no such line.
async function scriptOnGroupRootWarnsAtPlay() {
  const started = await startPlayEditor('group');
  if (!started) return;
  const { call } = started;
  const group = (await call('zerel_object_create', { object: { primitive: 'Empty', name: 'Model', script: 'Counters' } }))
    .results[0].id;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Part', script: 'Counters' }, parent: group });
  await started.play();
  const { logs } = await call('zerel_logs_get', { limit: 300 });
  const warnings = logs.filter((entry) => entry.message.includes('is the root of a group'));
  assert.deepEqual(warnings.map((entry) => [entry.message, entry.error]), [[
    `Warning: Model (id ${group}) uses script Counters but is the root of a group: Play runs the scene flattened, `
      + 'so its script moves nothing and leaves the 1 entity under it in place; put the script on an entity '
      + 'without children', false]]);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(started.client);
}

// A game's screen effect is drawn over the play picture and goes with Stop: the fixture game's red tint
// (with full desaturation) leaves every lit pixel red; a dark exposure under a blue flash leaves only the
// flash's blue; an effect that breaks the value rules pauses the game with the checker's message and
// draws nothing. After each Stop the picture is the one before Play.
async function screenEffectDrawnDuringPlay() {
  const started = await startPlayEditor('screen');
  if (!started) return;
  const { client, call, status } = started;
  const created = await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Screen', script: 'ScreenTint' } });
  const id = created.results[0].id;
  const shot = async () => (await capture(client, { scope: 'viewport', settle_frames: 2 })).decoded;
  const mean = ({ pixels }) => [0, 1, 2].map((c) => {
    let sum = 0;
    for (let i = c; i < pixels.length; i += 4) sum += pixels[i];
    return sum / (pixels.length / 4);
  });
  const plain = ([r, g, b]) => r > 40 && g > 0.6 * r && b > 0.6 * r;
  const before = await shot();
  assert.ok(plain(mean(before)), `a picture with no red cast before Play: ${mean(before)}`);
  const cases = [
    ['ScreenTint', ([r, g, b]) => r > 40 && g < 0.6 * r && b < 0.6 * r],
    ['ScreenDark', ([r, g, b]) => r < 20 && g < 20 && b > 60],
  ];
  for (const [script, shows] of cases) {
    await call('zerel_object_update', { id, patch: { script } });
    await started.play();
    let during;
    await until(async () => {
      during = await shot();
      return shows(mean(during));
    }, `${script}: the screen effect in the picture`)
      .catch((error) => { throw new Error(`${error.message}: mean ${mean(during)}`); });
    fs.writeFileSync(path.join(artifacts, `screen-effect-${script}.png`),
      (await capture(client, { scope: 'viewport', settle_frames: 1 })).png);
    await call('zerel_play_control', { action: 'stop' });
    await until(async () => changedPixels(before, await shot(), 8) < 50, `${script}: the picture back after Stop`);
  }
  await call('zerel_object_update', { id, patch: { script: 'ScreenBad' } });
  await started.play();
  await until(async () => {
    const { logs } = await call('zerel_logs_get', { limit: 300 });
    return logs.some((entry) => entry.message === 'Simulation paused: Invalid screen effect');
  }, 'the refused screen effect in the Console');
  assert.equal((await status()).playing, true);
  // The paused game's notice takes a strip of the viewport: the picture is compared by its colours.
  const refused = mean(await shot());
  assert.ok(plain(refused), `a refused screen effect draws nothing: ${refused}`);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// A game's switch to a scene whose sky image is missing runs that scene, as opening it in the editor does;
// the Console names the missing file.
async function sceneSwitchPastAFailingSky() {
  const started = await startPlayEditor('switch-sky');
  if (!started) return;
  const { client, call, folder } = started;
  await call('zerel_scene_save', { path: 'Scenes/base.zerel' });
  const scene = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'base.zerel'), 'utf8'));
  // Nothing else in it that fails: the default scene's textures are not in this bare folder.
  Object.assign(scene, { objects: [] });
  scene.atmosphere.sky.hdri = 'Sky/missing.png';
  fs.writeFileSync(path.join(folder, 'Scenes', 'other.zerel'), JSON.stringify(scene, null, 2));
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Switcher', script: 'SwitchScene' } });
  await started.play();
  const outcome = await until(async () => {
    const { logs } = await call('zerel_logs_get', { limit: 300 });
    return logs.map((entry) => entry.message)
      .find((message) => message.startsWith('Scene Scenes/other.zerel is running') ||
                         message.startsWith('Loading scene Scenes/other.zerel failed'));
  }, 'the switch to Scenes/other.zerel');
  assert.equal(outcome, 'Scene Scenes/other.zerel is running', JSON.stringify((await call('zerel_logs_get', { limit: 300 })).logs.map((e) => e.message)));
  const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
  assert.ok(logs.some((entry) => entry.message.includes(`Opening sky image ${path.join(folder, 'Sky', 'missing.png')}`)),
            JSON.stringify(logs));
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// Sounds past what the output takes: with SDL's dummy driver, 129 sources that play on start beside one whose
// clip is missing play the first 128 and name the missing clip and the one over the limit; with a driver
// that does not exist Play runs without sound and says why. Play goes on in both.
async function soundsPastTheirLimits() {
  const source = (clip) => ({ clip, enabled: true, play_on_start: true, pause_with_world: true, looping: true,
    volume: 1, pitch: 1, min_distance: 1, max_distance: 50 });
  const cases = [
    ['dummy', ['Audio output: dummy · Default output · ', false],
      ['Audio on Source 5: Reading Audio/missing.wav: No such file or directory', true],
      ['Audio on Source 129: Audio voice limit (128) reached', true]],
    ['no-such-driver', ['Audio unavailable: No default output device', true]],
  ];
  for (const [driver, ...expected] of cases) {
    const folder = toneProject(`voices-${driver}`);
    const editorAt = await startHeadlessEditor({ editor, root, folder, size: '960x600', name: 'zerel-frames-test',
      env: { SDL_AUDIODRIVER: driver } });
    clients.push(editorAt.client);
    const { call, status } = editorAt;
    for (let i = 0; i < 130; i++)
      await call('zerel_object_create', { object: { name: `Source ${i}`, primitive: 'Empty',
        audio: source(i === 5 ? 'Audio/missing.wav' : 'Audio/tone.wav') } });
    await call('zerel_play_control', { action: 'play' });
    const lines = async () => (await call('zerel_logs_get', { limit: 300 })).logs
      .filter((entry) => /^Audio /.test(entry.message)).map((entry) => [entry.message, entry.error]);
    await until(async () => (await lines()).length >= expected.length, `${driver}: the audio lines`);
    const seen = await lines();
    assert.equal(seen.length, expected.length, `${driver}: ${JSON.stringify(seen)}`);
    expected.forEach(([start, error], i) => {
      assert.ok(seen[i][0].startsWith(start) && seen[i][1] === error, `${driver}: ${JSON.stringify(seen[i])}`);
    });
    assert.ok((await status()).playing, `${driver}: Play goes on`);
    await call('zerel_play_control', { action: 'stop' });
    await endInput(editorAt.client);
  }
}

// A title in the project's font taller than any glyph cell of the interface's atlas (the fixture game's
// "UiTitle", half of a viewport 815 pixels high): drawn in that font, bold serif italic, it covers about
// an eighth of its black panel as it does at sizes that fit; the toolkit's own thin, blurred font covered
// about a hundredth.
async function largeTitleInTheProjectFont() {
  const started = await startPlayEditor('title', '1920x1200');
  if (!started) return;
  const { client, call } = started;
  fs.mkdirSync(path.join(started.folder, 'Fonts'));
  fs.copyFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSerif-BoldItalic.ttf',
    path.join(started.folder, 'Fonts', 'title.ttf'));
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Title', script: 'UiTitle' } });
  await started.play();
  const covered = (picture) => {
    const { width, pixels } = picture, panel = findColour(picture, [0, 0, 0], 4);
    let bright = 0;
    for (let y = panel.minY; y <= panel.maxY; y++)
      for (let x = panel.minX; x <= panel.maxX; x++)
        if ([0, 1, 2].every((c) => pixels[(y * width + x) * 4 + c] > 200)) bright++;
    return panel.count > 100000 ? bright / ((panel.maxX - panel.minX + 1) * (panel.maxY - panel.minY + 1)) : 0;
  };
  let shot;
  await until(async () => {
    shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return covered(shot.decoded) > 0.08;
  }, 'the title in the project\'s font').catch((error) => {
    fs.writeFileSync(path.join(artifacts, 'large-title.png'), shot.png);
    throw new Error(`${error.message}: ${covered(shot.decoded).toFixed(4)} of the panel covered`);
  });
  fs.writeFileSync(path.join(artifacts, 'large-title.png'), shot.png);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// The game's own slider (the fixture game's "UiSlider", a track and a knob) sends what the pointer does
// to the game, which draws a green bar as wide as the value it got and as high as the events it counted:
// a click on the track sends the value under the pointer, a second click there sends it again though the
// game already holds it, and a drag along the track sends each new value and ends at the last one.
async function sliderReachesTheGame() {
  const started = await startPlayEditor('slider');
  if (!started) return;
  const { client, call } = started;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Slider', script: 'UiSlider' } });
  await started.play();
  const shot = async () => (await capture(client, { scope: 'window', settle_frames: 3 })).decoded;
  const green = (picture) => findColour(picture, [26, 204, 51], 14);
  let picture;
  await until(async () => { picture = await shot(); return green(picture).count > 0; }, 'the game\'s bar');
  // Before any event the bar is one event high and a pixel wide at the track's left end; the knob sits
  // there, and the grey track runs from under it to its right end.
  const empty = green(picture), knob = findColour(picture, [230, 230, 26], 14);
  const left = empty.minX, unit = empty.maxY - empty.minY + 1, y = Math.round((knob.minY + knob.maxY) / 2);
  const grey = (x) => [0, 1, 2].every((c) => Math.abs(picture.pixels[(y * picture.width + x) * 4 + c] - 51) <= 3);
  let right = knob.maxX + 2;
  while (grey(right + 1)) right++;
  const at = (t) => Math.round(left + t * (right - left));
  const cases = [
    ['a click at 0.4', [{ click: [at(0.4), y] }], 0.4, 1],
    ['the same click again', [{ click: [at(0.4), y] }], 0.4, 2],
    ['a drag to 0.7', [{ drag: [[at(0.4), y], [at(0.7), y]] }], 0.7, 4],
  ];
  for (const [what, events, value, fewest] of cases) {
    await call('zerel_ui_input', { events: [...events, { wait: 3 }] });
    const bar = green(await shot());
    const held = (bar.maxX - left) / (right - left), counted = Math.round((bar.maxY - bar.minY + 1) / unit);
    assert.ok(Math.abs(held - value) < 0.02, `${what}: the game holds ${held.toFixed(3)}, not ${value}`);
    assert.ok(counted >= fewest, `${what}: ${counted} events reached the game, fewer than ${fewest}`);
  }
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// Control characters in the game's text draw nothing (the fixture game's "UiLines": the same lines written
// with a tab, Windows line ends and a control character, and with four spaces and plain line ends): the two
// panels, side by side, look alike instead of the first showing a box for each of them.
async function controlCharactersDrawNothing() {
  const started = await startPlayEditor('lines');
  if (!started) return;
  const { client, call } = started;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Lines', script: 'UiLines' } });
  await started.play();
  const bright = (picture, [x0, y0, x1, y1]) => {
    const lit = [];
    for (let y = y0; y <= y1; y++)
      for (let x = x0; x <= x1; x++)
        if ([0, 1, 2].every((c) => picture.pixels[(y * picture.width + x) * 4 + c] > 128)) lit.push([x - x0, y - y0]);
    return lit;
  };
  let picture, panels;
  await until(async () => {
    picture = (await capture(client, { scope: 'viewport', settle_frames: 2 })).decoded;
    const black = findColour(picture, [0, 0, 0], 4);
    // Both panels, 0.4 of the width each with 0.05 between them, give the black region's extent.
    const width = Math.round((black.maxX - black.minX + 1) * 0.4 / 0.85);
    panels = [[black.minX, black.minY, black.minX + width - 1, black.maxY],
      [black.maxX - width + 1, black.minY, black.maxX, black.maxY]];
    return black.count > 10000 && bright(picture, panels[1]).length > 200;
  }, 'the two panels of text');
  fs.writeFileSync(path.join(artifacts, 'control-characters.png'), (await capture(client, { scope: 'viewport' })).png);
  // Each panel's text: how many pixels it lights and the extent they span (glyphs may land a pixel apart
  // where the two panels' edges fall differently between pixels).
  const [left, right] = panels.map((panel) => {
    const lit = bright(picture, panel), xs = lit.map(([x]) => x), ys = lit.map(([, y]) => y);
    return { count: lit.length, extent: [Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)] };
  });
  assert.ok(Math.abs(left.count - right.count) < 0.05 * right.count && left.extent.every((v, i) => Math.abs(v - right.extent[i]) <= 2),
    `the lines with control characters ${JSON.stringify(left)}, without ${JSON.stringify(right)}`);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// A checkbox in the toolkit's look shows the game's label whole, though it holds the toolkit's own label
// syntax (the fixture game's "NativeLabels": "On" over a blue panel, "On ##2" over a yellow one): the
// second label runs past the first instead of ending where "##" starts.
async function nativeLabelsShownWhole() {
  const started = await startPlayEditor('labels');
  if (!started) return;
  const { client, call } = started;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Labels', script: 'NativeLabels' } });
  await started.play();
  // The white label pixels over a panel: how far they reach to the right of the checkbox's own pixels.
  const reach = (picture, panel) => {
    const near = (x, y, rgb, tolerance) => [0, 1, 2].every((c) =>
      Math.abs(picture.pixels[(y * picture.width + x) * 4 + c] - rgb[c]) <= tolerance);
    let box = -1, right = -1;
    for (let y = panel.minY; y <= panel.maxY; y++)
      for (let x = panel.minX; x <= panel.maxX; x++) if (near(x, y, [217, 26, 191], 12)) box = Math.max(box, x);
    for (let y = panel.minY; y <= panel.maxY; y++)
      for (let x = box + 1; x <= panel.maxX; x++) if (near(x, y, [255, 255, 255], 30)) right = Math.max(right, x);
    return right - box;
  };
  let picture, panels;
  await until(async () => {
    picture = (await capture(client, { scope: 'viewport', settle_frames: 2 })).decoded;
    panels = [[26, 51, 230], [204, 179, 26]].map((rgb) => findColour(picture, rgb, 12));
    return panels.every((panel) => panel.count > 1000) && reach(picture, panels[0]) > 5;
  }, 'both panels and the first label');
  fs.writeFileSync(path.join(artifacts, 'native-labels.png'), (await capture(client, { scope: 'viewport' })).png);
  const [plain, marked] = panels.map((panel) => reach(picture, panel));
  assert.ok(marked > 2 * plain, `the label "On ##2" reaches ${marked} pixels past its box, "On" ${plain}`);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// The game's slider in the toolkit's look, labelled with the value it holds (the fixture game's
// "NativeSlider"), keeps its drag while the label changes under it: dragged past its right end it reaches
// 1, the game's bar as wide as the track, many events on the way.
async function nativeSliderKeepsItsDrag() {
  const started = await startPlayEditor('native-slider');
  if (!started) return;
  const { client, call } = started;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Slider', script: 'NativeSlider' } });
  await started.play();
  const green = (picture) => findColour(picture, [26, 204, 51], 14);
  let empty, view;
  await until(async () => {
    empty = green((await capture(client, { scope: 'window', settle_frames: 3 })).decoded);
    view = (await capture(client, { scope: 'viewport' })).decoded;
    return empty.count > 0;
  }, 'the game\'s bar');
  // The bar starts at 0.1 of the viewport's width and half its height; the slider spans 0.1..0.4 of it.
  const left = empty.minX, y = Math.round(empty.minY - 0.25 * view.height);
  await call('zerel_ui_input', { events: [{ drag: [[left + 0.05 * view.width, y], [left + 0.85 * view.width, y]] },
    { wait: 3 }] });
  const bar = green((await capture(client, { scope: 'window', settle_frames: 3 })).decoded);
  const held = (bar.maxX - left + 1) / (0.8 * view.width), counted = Math.round((bar.maxY - bar.minY + 1) / (empty.maxY - empty.minY + 1));
  assert.ok(held > 0.97 && counted >= 4, `the game holds ${held.toFixed(3)} after ${counted} events`);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

// A game interface full to every limit (the fixture game's "UiCrowd": thousands of widgets of every kind at
// the edges of their ranges, the whole text buffer, every point): Play goes on and the editor keeps drawing
// it over the viewport, and the one image it names, which is missing, is named once.
async function crowdedInterfaceDrawn() {
  const started = await startPlayEditor('crowd');
  if (!started) return;
  const { client, call, status } = started;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Crowd', script: 'UiCrowd' } });
  const before = (await capture(client, { scope: 'window', settle_frames: 2 })).decoded;
  await started.play();
  const drawn = (await status()).rendered_frames;
  let shot;
  await until(async () => {
    shot = await capture(client, { scope: 'window', settle_frames: 2 });
    return changedPixels(before, shot.decoded) > 50000;
  }, 'the crowded interface over the viewport');
  fs.writeFileSync(path.join(artifacts, 'crowded-interface.png'), shot.png);
  const now = await status();
  assert.ok(now.playing && !now.paused, `Play goes on: ${JSON.stringify({ playing: now.playing, paused: now.paused })}`);
  assert.ok(now.rendered_frames > drawn, `frames drawn under the interface: ${drawn} then ${now.rendered_frames}`);
  const { logs } = await call('zerel_logs_get', { limit: 300 });
  const named = logs.filter((entry) => entry.message.startsWith('Game UI '));
  assert.deepEqual(named.map((entry) => entry.message), ['Game UI image W: No such file or directory (os error 2)']);
  await call('zerel_play_control', { action: 'stop' });
  await endInput(client);
}

const parts = {
  effectPreviewShowsParticles, burstPreviewShowsItsBurst, newEffectPreviewKeepsShowing, frameIntakeStatistics,
  nearDeadlineFramesFollowTheFrameRate,
  playFollowsGame, stepReadAtOnce, gameRequestsDuringPlay, playHearsFromTheEditorCamera,
  scriptOnGroupRootWarnsAtPlay, screenEffectDrawnDuringPlay, sceneSwitchPastAFailingSky, soundsPastTheirLimits,
  crowdedInterfaceDrawn, largeTitleInTheProjectFont, sliderReachesTheGame, controlCharactersDrawNothing,
  nativeLabelsShownWhole, nativeSliderKeepsItsDrag,
};

await runParts(parts, { clients, root, passed: 'PASS: the worker\'s frames in the running editor through the MCP SDK client' });
