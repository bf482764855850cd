// Render settings and captures of the running headless editor on lavapipe, driven by the official MCP
// SDK client: path tracing started by zerel_render_set accumulates samples and shows the cube's shadow,
// mesh levels of detail of an imported model answer to mesh_lod and lod_tint, a part of the model shows
// its own material, a capture right after
// zerel_object_create shows the new cube, a point light lights the raster view where it is, and a skinned
// model shows the pose of its animation time. The pictures are kept under build/test-artifacts.
// Usage: node render_settings_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture, meanDifference } from './capture_pixels.mjs';
import { runParts, startHeadlessEditor, until, scriptPaths, initProject } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-render-');
const model = '/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb';
const skinnedModel = '/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf';
const clients = [];

function zerelCli(...args) {
  const run = spawnSync(cli, args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `zerel_cli ${args.join(' ')}: ${run.stderr}${run.stdout}`);
  return run.stdout;
}

const project = (name, ...initArgs) => initProject(cli, path.join(root, name), ...initArgs);

async function startEditor(folder, size = '1280x800') {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size, name: 'zerel-render-test' });
  clients.push(editorAt.client);
  return { ...editorAt, vulkan: (await editorAt.status()).backend === 'Vulkan' };
}

const luminance = (pixels, i) => 0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2];

// Pixels much darker in `shaded` than in `flat` (a shadowless view of the same pose), among those that
// are lit and plain in `flat`: the count and their bounding box.
function darkerPatch(flat, shaded) {
  let count = 0, minX = flat.width, minY = flat.height, maxX = -1, maxY = -1;
  for (let y = 0; y < flat.height; y++)
    for (let x = 0; x < flat.width; x++) {
      const i = (y * flat.width + x) * 4;
      const lit = luminance(flat.pixels, i);
      if (lit < 40) continue;
      if (luminance(shaded.pixels, i) < 0.5 * lit) {
        count++;
        minX = Math.min(minX, x); maxX = Math.max(maxX, x);
        minY = Math.min(minY, y); maxY = Math.max(maxY, y);
      }
    }
  return { count, minX, minY, maxX, maxY };
}

function keep(name, shot) {
  fs.writeFileSync(path.join(artifacts, name), shot.png);
}

// render.set PathTrace reaches the worker: the status reports the mode and the samples it accumulates,
// and a capture asking for 16 samples shows what raster cannot, the cube's shadow on the ground.
async function pathTracingFromRenderSet() {
  const { client, call, status, vulkan } = await startEditor(project('path-trace', '--empty'));
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_object_create',
    { object: { primitive: 'Cube', name: 'Ground', transform: { position: [0, -0.05, 0], scale: [8, 0.1, 8] } } });
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Box', transform: { position: [0, 0.5, 0] } } });
  await call('zerel_camera_set', { target: [0, 0.5, 0], distance: 6, pitch: 0.5, yaw: 0.6 });
  // The smallest render scale: a CPU renderer takes long enough for the pixels it traces.
  await call('zerel_render_set', { render_scale: 0.25 });
  const raster = await capture(client, { scope: 'viewport', settle_frames: 1 });
  keep('render-raster.png', raster);

  const answer = await call('zerel_render_set', { mode: 'PathTrace', samples_per_frame: 4 });
  assert.equal(answer.mode, 'PathTrace');
  assert.equal(answer.samples_per_frame, 4);
  // The samples accumulate frame by frame; the wait has no limit of its own, as a CPU renderer is slow.
  const first = await until(async () => {
    const now = await status();
    return now.render.mode === 'PathTrace' && now.accumulated_samples > 0 && now;
  }, 'path-traced samples');
  assert.equal(first.render.samples_per_frame, 4);
  const enough = await until(async () => {
    const now = await status();
    return now.accumulated_samples >= 16 && now;
  }, '16 samples');
  assert.ok(enough.accumulated_samples > first.accumulated_samples, 'the samples accumulate');
  assert.equal(enough.render.mode, 'PathTrace', 'the status reports the applied mode');

  const traced = await capture(client, { scope: 'viewport', min_samples: 16 });
  keep('render-path-traced.png', traced);
  assert.ok(meanDifference(raster.decoded, traced.decoded) > 2, 'the path-traced picture differs from raster');
  const shadow = darkerPatch(raster.decoded, traced.decoded);
  const { width, height } = raster.decoded;
  console.log(`shadow patch: ${JSON.stringify(shadow)} in ${width}x${height}`);
  assert.ok(shadow.count > width * height * 0.002, `a darker patch on the ground (${shadow.count} pixels)`);
  assert.ok((shadow.maxX - shadow.minX) * (shadow.maxY - shadow.minY) < width * height / 4,
    'the darker pixels lie together, not all over the picture');
}

const levels = (lod) => lod.instances.length;

// The editor on a new project with the model imported and its levels of detail built, at the largest
// allowed pixel error, which puts coarser levels in use at the start-up framing already; `coarse` is the
// first status that shows them.
async function startModelAtCoarseLevels(name) {
  const folder = project(name, '--empty');
  zerelCli('import', folder, model);
  zerelCli('lods', folder);
  const started = await startEditor(folder);
  if (!started.vulkan) return started;
  await started.call('zerel_render_set', { lod_pixel_error: 16 });
  const coarse = await until(async () => {
    const now = await started.status();
    return levels(now.render.lod) > 1 && now;
  }, 'coarser levels in use');
  return { ...started, coarse };
}

// An imported model whose smaller parts draw coarser levels (at the largest pixel error): lod_tint
// colours them and mesh_lod off draws every object at its finest level, as the status's counts show.
async function meshLevelsOfDetail() {
  const { client, call, status, vulkan, coarse } = await startModelAtCoarseLevels('lods');
  if (!vulkan) return;
  const triangles = (lod) => lod.triangles.reduce((sum, count) => sum + count, 0);
  console.log(`levels with mesh_lod on: ${JSON.stringify(coarse.render.lod)}`);
  const plain = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('render-lod.png', plain);
  // The switch count is the last frame's: with the camera still, frames after the switches make none.
  assert.equal((await status()).render.lod.switches, 0, 'no level switches in frames of a still camera');

  await call('zerel_render_set', { lod_tint: true });
  const tinted = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('render-lod-tint.png', tinted);
  assert.ok(meanDifference(plain.decoded, tinted.decoded) > 0.5, 'lod_tint changes the colours');
  await call('zerel_render_set', { lod_tint: false });

  await call('zerel_render_set', { mesh_lod: false });
  const finest = await until(async () => {
    const now = await status();
    return levels(now.render.lod) <= 1 && now.render.lod.objects > 0 && now;
  }, 'every object at level 0');
  console.log(`levels with mesh_lod off: ${JSON.stringify(finest.render.lod)}`);
  assert.ok(triangles(finest.render.lod) > triangles(coarse.render.lod),
    'the finest levels draw more triangles than the coarser ones');
}

// One part of an imported model, drawn at a coarser level among parts whose levels reorder their
// instances, turns red in the raster view where that part is and nowhere else: each drawn instance takes
// its own record's material.
async function meshPartShowsItsOwnMaterial() {
  const { client, call, vulkan } = await startModelAtCoarseLevels('part-colour');
  if (!vulkan) return;
  const items = (await call('zerel_object_list', { limit: 500 })).items;
  const part = items.find((item) => item.name.startsWith('body_1 '));
  assert.ok(part, `the model's body part is listed: ${items.slice(0, 5).map((item) => item.name)}`);
  await call('zerel_camera_focus', { ids: [part.id] });
  await call('zerel_selection_set', { ids: [] });
  const before = await capture(client, { scope: 'viewport', settle_frames: 2 });
  await call('zerel_object_update',
    { id: part.id, patch: { material: { color: [1, 0, 0], metallic: 0, roughness: 1 } } });
  const after = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('render-part-before.png', before);
  keep('render-part-red.png', after);
  const { width, height, pixels } = after.decoded;
  let changed = 0, red = 0, sumX = 0, sumY = 0;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (Math.max(...[0, 1, 2].map((c) => Math.abs(pixels[i + c] - before.decoded.pixels[i + c]))) <= 30) continue;
      changed++;
      sumX += x;
      sumY += y;
      red += pixels[i] > pixels[i + 1] + 40 && pixels[i] > pixels[i + 2] + 40;
    }
  console.log(`part ${part.name}: ${changed} pixels changed, ${red} of them red, centre ` +
    `${(sumX / changed).toFixed(0)}, ${(sumY / changed).toFixed(0)} of ${width} x ${height}`);
  assert.ok(changed > 0.02 * width * height, 'the focused part changes a share of the picture');
  assert.ok(red > 0.8 * changed, 'what changed turned red');
  assert.ok(Math.abs(sumX / changed - width / 2) < width / 4 && Math.abs(sumY / changed - height / 2) < height / 4,
    'what changed lies around the centre, where the focused part is');
}

// A skinned model in the edit view: each animation time set through zerel_object_update is the pose
// drawn. The first time set poses the mesh as it is built; changing it later re-poses the mesh in
// place, which the upload of the changed scene must not mark as done.
async function skinnedPoseFollowsAnimationTime() {
  const folder = project('skin', '--empty');
  const start = JSON.parse(fs.readFileSync(path.join(folder, 'zerel-project.json'), 'utf8')).start_scene;
  zerelCli('import', folder, skinnedModel, path.join(folder, start));
  const { client, call, vulkan } = await startEditor(folder);
  if (!vulkan) return;
  const mesh = (await call('zerel_object_list', {})).items.find((item) => item.primitive === 'Mesh');
  assert.ok(mesh, 'the imported skinned mesh is in the scene');
  await call('zerel_camera_focus', { id: mesh.id });
  const pose = async (time) => {
    await call('zerel_object_update', {
      id: mesh.id, patch: { animation: { clip: 0, time, speed: 1, looping: true, playing: false } },
    });
    return capture(client, { scope: 'viewport', settle_frames: 2 });
  };
  const rest = await pose(0);
  const bent = await pose(1.5);  // the joint turned by 90 degrees
  keep('render-skin-rest.png', rest);
  keep('render-skin-bent.png', bent);
  assert.ok(meanDifference(rest.decoded, bent.decoded) > 1, 'the new time bends the mesh');
  const back = await pose(0);
  assert.ok(meanDifference(rest.decoded, back.decoded) < 0.5, 'time 0 again is the rest pose');

  // A scene that names a clip the rig does not have (the model imported again with fewer clips) opens
  // with that mesh at rest and the reason on the Console, not with every model of the scene left out.
  const camera = await call('zerel_camera_get', {});
  await call('zerel_scene_save', {});
  const scenePath = path.join(folder, start);
  const scene = JSON.parse(fs.readFileSync(scenePath, 'utf8'));
  scene.objects.find((object) => object.id === mesh.id).animation.clip = 5;
  fs.writeFileSync(scenePath, JSON.stringify(scene, null, 2));
  const reopened = await startEditor(folder);
  await reopened.call('zerel_camera_set', { target: camera.target, yaw: camera.yaw, pitch: camera.pitch,
    distance: camera.distance, fov_degrees: camera.fov_degrees });
  const missingClip = await capture(reopened.client, { scope: 'viewport', settle_frames: 2 });
  keep('render-skin-missing-clip.png', missingClip);
  assert.ok(meanDifference(rest.decoded, missingClip.decoded) < 0.5, 'the mesh whose clip is missing is drawn at rest');
  const errors = (await reopened.call('zerel_logs_get', { errors_only: true, limit: 100 })).logs.map((entry) => entry.message);
  assert.ok(errors.includes('Animation: Animation clip 5 does not exist'), errors.join('\n'));
  assert.ok(!errors.some((line) => line.startsWith('Models: ')), errors.join('\n'));
}

// On an empty project, a capture asked right after zerel_object_create shows the new cube: the
// picture is cropped to the viewport from the first capture on and differs from the empty view.
async function captureRightAfterCreate() {
  const { client, call, vulkan } = await startEditor(project('create', '--empty'));
  if (!vulkan) return;
  const empty = await capture(client, { scope: 'viewport' });
  keep('render-empty.png', empty);
  assert.ok(empty.answer.width < 1280 && empty.answer.height < 800, `cropped: ${JSON.stringify(empty.answer)}`);
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Fresh cube' } });
  const created = await capture(client, { scope: 'viewport' });
  keep('render-after-create.png', created);
  assert.deepEqual([created.answer.width, created.answer.height], [empty.answer.width, empty.answer.height]);
  let changed = 0;
  const a = empty.decoded.pixels, b = created.decoded.pixels;
  for (let i = 0; i < a.length; i += 4)
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 30) changed++;
  console.log(`pixels changed by the cube: ${changed}`);
  assert.ok(changed > (a.length / 4) * 0.005, `the cube is drawn (${changed} pixels changed)`);
}

// A point light added to a raster view lights the ground around it: the pixels it brightens lie on its
// side of the picture. Frames without one leave the lights' code out of their shaders, so the light is
// the first to need the shaders with it; once it is deleted the view is what it was before.
async function pointLightLightsTheRasterView() {
  const { client, call, vulkan } = await startEditor(project('point-light', '--empty'));
  if (!vulkan) return;
  await call('zerel_object_create',
    { object: { primitive: 'Cube', name: 'Ground', transform: { position: [0, -0.05, 0], scale: [12, 0.1, 12] } } });
  await call('zerel_camera_set', { target: [0, 0, 0], distance: 9, pitch: 0.7, yaw: 0 });
  const dark = await capture(client, { scope: 'viewport', settle_frames: 1 });
  keep('render-before-point-light.png', dark);
  // Left of the view's centre: the camera looks down -z from +z, with +x to the right.
  const created = await call('zerel_object_create', {
    object: { kind: 'point_light', name: 'Lamp', transform: { position: [-2.5, 0.6, 0] }, light: { intensity: 40, range: 3 } },
  });
  const lit = await capture(client, { scope: 'viewport' });
  keep('render-point-light.png', lit);
  const { width, height, pixels: before } = dark.decoded;
  const after = lit.decoded.pixels;
  let brighter = 0, left = 0;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (luminance(after, i) - luminance(before, i) < 20) continue;
      brighter++;
      if (x < width / 2) left++;
    }
  console.log(`pixels the point light brightened: ${brighter}, ${left} of them on its side`);
  assert.ok(brighter > width * height * 0.01, `the light brightens the ground (${brighter} pixels)`);
  assert.ok(left > 0.9 * brighter, `where the light is (${left} of ${brighter} on its side)`);
  await call('zerel_object_delete', { ids: [created.results[0].id] });
  const again = await capture(client, { scope: 'viewport' });
  assert.ok(meanDifference(dark.decoded, again.decoded) < 0.5, 'without the light the view is as before');
}

// The status's viewport_size is the size of the frame the viewport shows: that of a viewport capture,
// following the size the editor runs at.
async function statusReportsViewportSize() {
  const sizes = [];
  for (const size of ['1280x800', '960x720']) {
    const { client, status, vulkan } = await startEditor(project(`size-${size}`, '--empty'), size);
    if (!vulkan) return;
    // A capture is answered from an accepted frame, so the status describes that frame by then.
    const shot = await capture(client, { scope: 'viewport' });
    const reported = (await status()).viewport_size;
    console.log(`--size ${size}: viewport_size ${JSON.stringify(reported)}, capture ${shot.answer.width}x${shot.answer.height}`);
    assert.deepEqual(reported, [shot.answer.width, shot.answer.height], `viewport_size at --size ${size}`);
    sizes.push(reported);
  }
  assert.notDeepEqual(sizes[0], sizes[1], 'the size follows the editor\'s');
}

// The parts; ZEREL_MCP_PART names one of them, so that ctest runs them side by side.
const parts = {
  captureRightAfterCreate, pathTracingFromRenderSet, meshLevelsOfDetail, meshPartShowsItsOwnMaterial,
  statusReportsViewportSize, skinnedPoseFollowsAnimationTime, pointLightLightsTheRasterView,
};

await runParts(parts, { clients, root, passed: 'PASS: render settings and captures through the MCP SDK client' });
