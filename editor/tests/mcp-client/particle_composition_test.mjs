// How the viewport composes particles with the scene in raster, in the running headless editor on lavapipe,
// driven by the official MCP SDK client: a medium lit only by the sun shows lit, not as a black hole; with
// a short trace distance (a near far plane) a spark behind a wall stays hidden while one in front of it
// shows; in Path trace the first traced frame after a camera move hides a spark behind a wall too; and a
// viewmodel-layer spark is drawn through the viewmodel camera, where a viewmodel cube at its place is.
// The pictures are kept under build/test-artifacts.
// Usage: node particle_composition_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { capture } from './capture_pixels.mjs';
import { initProject, runParts, startHeadlessEditor, until, scriptPaths } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-particles-');
const clients = [];
const keep = (name, shot) => fs.writeFileSync(path.join(artifacts, name), shot.png);

// A project with the effect `name`: the engine's default emitter, steady and long-lived, with `emitter`'s keys.
const sparkEffect = { radius: 0.05, size: [0.6, 0.6], color_start: [4, 4, 0.5, 1], color_end: [4, 4, 0.5, 1] };
const wall = { primitive: 'Cube', name: 'Wall', transform: { position: [0, 1, 0], scale: [3, 2, 0.1] },
  material: { color: [0.5, 0.2, 0.2] } };

function projectWithEffect(name, emitter) {
  const folder = initProject(cli, path.join(root, name), '--empty');
  const defaults = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'data', 'default_effect.zerelfx');
  const effect = JSON.parse(fs.readFileSync(defaults, 'utf8'));
  Object.assign(effect.emitters[0], { capacity: 64, burst: 0, rate: 30, duration: null, lifetime: [3, 3], ...emitter });
  fs.mkdirSync(path.join(folder, 'Effects'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Effects', `${name}.zerelfx`), JSON.stringify(effect, null, 2));
  return folder;
}

async function startEditor(folder, env = {}) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1000x680', name: 'zerel-particles-test',
    env });
  clients.push(editorAt.client);
  return { ...editorAt, vulkan: (await editorAt.status()).backend === 'Vulkan' };
}

const luminance = (pixels, i) => 0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2];

function countPixels({ pixels }, test) {
  let count = 0;
  for (let i = 0; i < pixels.length; i += 4) if (test(i)) count++;
  return count;
}

function changedPixels(base, shot, tolerance = 40) {
  return countPixels(shot, (i) => [0, 1, 2].some((c) => Math.abs(base.pixels[i + c] - shot.pixels[i + c]) > tolerance));
}

// The spark's pale yellow, which neither the red wall, the grey ground nor the sky has.
const yellowPixels = ({ pixels }) =>
  countPixels({ pixels }, (i) => pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] < pixels[i] - 30);

const ground = { primitive: 'Cube', name: 'Ground', transform: { position: [0, -0.05, 0], scale: [10, 0.1, 10] },
  material: { color: [0.3, 0.3, 0.3], roughness: 0.8 } };

// A white medium without emission or ambient light, only sun scattering, drawn over a lit scene: it
// shows the sunlight it scatters; without the sun in the particles' view it would be a black blot.
async function sunlitMediumInRaster() {
  const folder = projectWithEffect('sunlit', {
    blend: 'alpha', radius: 0.2, velocity: [0, 0.05, 0], size: [1.0, 1.0],
    color_start: [1, 1, 1, 1], color_end: [1, 1, 1, 1],
    volume: { density: 6, emission: 0, ambient: 0, sun_scattering: 1, albedo: [1, 1, 1], noise_strength: 0 },
  });
  const { client, call, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_object_create', { object: ground });
  await call('zerel_camera_set', { target: [0, 0.8, 0], distance: 5, pitch: 0.15, yaw: 0 });
  await call('zerel_render_set', { render_scale: 0.5 });
  const before = await capture(client, { scope: 'viewport', settle_frames: 2 });
  const dark = (shot) => countPixels(shot.decoded, (i) => luminance(shot.decoded.pixels, i) < 30);
  await call('zerel_effect_preview', { path: 'Effects/sunlit.zerelfx', position: [0, 0.8, 0] });
  await until(async () => {
    const shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return changedPixels(before.decoded, shot.decoded, 20) > shot.decoded.pixels.length / 4 * 0.01;
  }, 'the medium in the viewport');
  // A few seconds on, the cloud has grown to its full size.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const shown = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('particles-sunlit-medium.png', shown);
  const { width, height } = shown.decoded;
  console.log(`dark pixels: ${dark(before)} before, ${dark(shown)} with the medium, of ${width * height}`);
  assert.ok(dark(shown) < width * height * 0.002, `the sunlit medium is lit (${dark(shown)} dark pixels)`);
}

// With the scene's trace distance at 20 m the raster depths run to a far plane of 20 m: a spark 1 m behind
// a wall is hidden by it, one 1 m in front of it shows.
async function sparkBehindAWallStaysHidden() {
  const folder = projectWithEffect('spark', sparkEffect);
  const { client, call, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_object_create', { object: ground });
  await call('zerel_object_create', { object: wall });
  await call('zerel_scene_update', { patch: { lighting: { trace_distance: 20 } } });
  await call('zerel_camera_set', { target: [0, 0.8, 0], distance: 5, pitch: 0.15, yaw: 0 });
  await call('zerel_render_set', { render_scale: 0.5 });
  const wallOnly = await capture(client, { scope: 'viewport', settle_frames: 2 });
  const spark = async (z, name) => {
    await call('zerel_effect_preview', { path: 'Effects/spark.zerelfx', position: [0, 1, z] });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const shot = await capture(client, { scope: 'viewport', settle_frames: 2 });
    keep(name, shot);
    await call('zerel_effect_preview', { path: 'Effects/spark.zerelfx', control: 'stop' });
    return changedPixels(wallOnly.decoded, shot.decoded);
  };
  const behind = await spark(-1, 'particles-spark-behind-wall.png');
  const front = await spark(1, 'particles-spark-before-wall.png');
  console.log(`pixels the spark changed: ${behind} behind the wall, ${front} in front of it`);
  assert.ok(front > 200, `a spark in front of the wall shows (${front} pixels)`);
  assert.ok(behind < 20, `a spark behind the wall is hidden (${behind} pixels show)`);
}

// Path trace on a slow device (every band of a traced frame takes 1.5 s), so that a capture asking for one
// sample shows the first traced frame of a view. Seen from the side the spark is in the open; after the
// camera turns to look at it through the wall, that first frame hides it: the sprites test depth against
// the guides traced for this view, not the previous one's.
async function tracedSparkHiddenRightAfterACameraMove() {
  const folder = projectWithEffect('spark', sparkEffect);
  // Each traced frame is held 4 s: a capture finds the turned view's first frame before its second.
  const { client, call, vulkan } = await startEditor(folder, { ZEREL_TRACE_BAND_DELAY_MS: '4000' });
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_object_create', { object: ground });
  await call('zerel_object_create', { object: wall });
  const view = (yaw) => call('zerel_camera_set', { target: [0, 0.8, -1], distance: 5, pitch: 0.15, yaw });
  await view(1.57);
  await call('zerel_render_set', { render_scale: 0.5, mode: 'PathTrace', samples_per_frame: 1 });
  await call('zerel_effect_preview', { path: 'Effects/spark.zerelfx', position: [0, 1, -1] });
  const side = await until(async () => {
    const shot = await capture(client, { scope: 'viewport', min_samples: 1 });
    return yellowPixels(shot.decoded) > 100 && shot;
  }, 'the spark seen from the side');
  keep('particles-traced-spark-side.png', side);
  await view(0);
  // A capture bounded in time may answer with the earlier view while the turned one is traced.
  const first = await until(async () => {
    const shot = await capture(client, { scope: 'viewport', min_samples: 1 });
    return shot.answer.view === 'asked' && shot;
  }, 'a traced frame of the turned view');
  keep('particles-traced-spark-behind-wall.png', first);
  console.log(`yellow pixels: ${yellowPixels(side.decoded)} from the side, ${yellowPixels(first.decoded)} ` +
    `through the wall in ${JSON.stringify({ ...first.answer, image: undefined })}`);
  assert.deepEqual([first.answer.mode, first.answer.view, first.answer.accumulated_samples], ['PathTrace', 'asked', 1],
    'the first traced frame of the turned view');
  assert.ok(yellowPixels(first.decoded) < 10, 'the wall hides the spark in the first traced frame');
}

// The scene's viewmodel camera has a field of view of its own (30 degrees): a viewmodel-layer spark and a
// viewmodel cube at the same place, away from the centre of the view, are drawn at the same place.
async function viewmodelSparkFollowsTheViewmodelCamera() {
  const folder = projectWithEffect('spark', { ...sparkEffect, radius: 0, size: [0.15, 0.15], layer: 'viewmodel' });
  const { client, call, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_object_create', { object: ground });
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Viewmodel cube', viewmodel: true,
    transform: { position: [1.2, 1, 0], scale: [0.3, 0.3, 0.3] }, material: { color: [0.9, 0.1, 0.9] } } });
  await call('zerel_scene_update', { patch: { viewmodel: { fov_degrees: 30 } } });
  await call('zerel_camera_set', { target: [0, 0.8, 0], distance: 5, pitch: 0.15, yaw: 0 });
  await call('zerel_render_set', { render_scale: 0.5 });
  await call('zerel_effect_preview', { path: 'Effects/spark.zerelfx', position: [1.2, 1, 0] });
  const bright = (pixels, i) => luminance(pixels, i) > 240;
  const shot = await until(async () => {
    const now = await capture(client, { scope: 'viewport', settle_frames: 2 });
    return countPixels(now.decoded, (i) => bright(now.decoded.pixels, i)) > 5 && now;
  }, 'the viewmodel spark');
  keep('particles-viewmodel-spark.png', shot);
  const { width, pixels } = shot.decoded;
  const cube = { minX: Infinity, minY: Infinity, maxX: -1, maxY: -1 };
  let sx = 0, sy = 0, sparks = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const x = (i / 4) % width, y = Math.floor(i / 4 / width);
    if (pixels[i] > 150 && pixels[i + 1] < 100 && pixels[i + 2] > 150) {
      cube.minX = Math.min(cube.minX, x); cube.maxX = Math.max(cube.maxX, x);
      cube.minY = Math.min(cube.minY, y); cube.maxY = Math.max(cube.maxY, y);
    }
    if (bright(pixels, i)) { sx += x; sy += y; sparks++; }
  }
  const centre = [sx / sparks, sy / sparks];
  console.log(`viewmodel cube ${JSON.stringify(cube)}, spark centre ${centre.map((v) => v.toFixed(1))}`);
  assert.ok(cube.maxX >= 0, 'the viewmodel cube is drawn');
  assert.ok(centre[0] >= cube.minX && centre[0] <= cube.maxX && centre[1] >= cube.minY && centre[1] <= cube.maxY,
    'the spark is drawn on the viewmodel cube it shares its place with');
}

const parts = { sunlitMediumInRaster, sparkBehindAWallStaysHidden, tracedSparkHiddenRightAfterACameraMove,
  viewmodelSparkFollowsTheViewmodelCamera };

await runParts(parts, { clients, root, passed: 'PASS: particles composed with the scene in the running editor' });
