// The raster picture against the path-traced one of the same view, in the running headless editor on
// lavapipe, driven by the official MCP SDK client: the light on a crate top of the start scene is as even
// in raster as traced (faces that share its plane would fight in depth there, in light and dark
// triangles), and a sun direction of any length lights as its direction points. Pictures go to
// build/test-artifacts.
// Usage: node raster_picture_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { capture, meanDifference } from './capture_pixels.mjs';
import { initProject, runParts, scriptPaths, startHeadlessEditor, texturesArrived } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-raster-picture-');
const clients = [];
const keep = (name, shot) => fs.writeFileSync(path.join(artifacts, name), shot.png);

// The luminance's mean and standard deviation over a `w` × `h` box at the picture's centre.
function centreLight({ width, height, pixels }, w, h) {
  const values = [];
  for (let y = (height - h) >> 1; y < ((height + h) >> 1); y++)
    for (let x = (width - w) >> 1; x < ((width + w) >> 1); x++) {
      const i = (y * width + x) * 4;
      values.push(0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2]);
    }
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  return { mean, deviation: Math.sqrt(values.reduce((a, b) => a + (b - mean) ** 2, 0) / values.length) };
}

// The top of the crate by the east wall seen from above at the centre of the view, in raster and
// traced: its light varies about as little in raster as traced (the brushed metal's streaks and the
// denoised noise), where a rim in its plane made raster's vary three times as much.
async function crateTopsLitEvenlyInBothModes() {
  const folder = initProject(cli, path.join(root, 'crates'));
  const { client, call, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-raster-picture-test' });
  clients.push(client);
  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no frames');
  await texturesArrived(status);
  await call('zerel_selection_set', { ids: [] });
  await call('zerel_camera_set', { target: [5.3, 1.6, -0.8], distance: 8, pitch: 0.8, yaw: 0.5 });
  const raster = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('raster-picture-crate-raster.png', raster);
  await call('zerel_render_set', { mode: 'PathTrace' });
  const traced = await capture(client, { scope: 'viewport', min_samples: 16 });
  keep('raster-picture-crate-traced.png', traced);
  assert.equal(traced.answer.mode, 'PathTrace', JSON.stringify(traced.answer));
  const [a, b] = [centreLight(raster.decoded, 48, 16), centreLight(traced.decoded, 48, 16)];
  console.log(`crate top: raster mean ${a.mean.toFixed(1)} deviation ${a.deviation.toFixed(2)}, ` +
    `traced mean ${b.mean.toFixed(1)} deviation ${b.deviation.toFixed(2)}`);
  assert.ok(Math.abs(a.mean - b.mean) < 30, 'both pictures show the crate top at the centre');
  assert.ok(a.deviation < b.deviation + 10, 'the raster crate top is lit as evenly as the traced one');
}

// The sun lights as its direction points, whatever its length: a direction whose squares overflow a
// float ([3e38, 3e38, 1e38], which the scene accepts) lights a cube as [3, 3, 1] does, in raster and
// traced, where it once left the view without a sun.
async function longSunDirectionStillLights() {
  const folder = initProject(cli, path.join(root, 'long-sun'), '--empty');
  const { client, call, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-raster-picture-test' });
  clients.push(client);
  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no frames');
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Box', transform: { position: [0, 0.5, 0] } } });
  await call('zerel_selection_set', { ids: [] });
  await call('zerel_camera_set', { target: [0, 0.5, 0], distance: 4, pitch: 0.4, yaw: 0.6 });
  await call('zerel_render_set', { render_scale: 0.25 });
  for (const [mode, settle] of [['Raster', { settle_frames: 2 }], ['PathTrace', { min_samples: 8 }]]) {
    await call('zerel_render_set', { mode });
    const shots = [];
    for (const sun_direction of [[3, 3, 1], [3e38, 3e38, 1e38]]) {
      await call('zerel_scene_update', { patch: { sun_direction } });
      shots.push(await capture(client, { scope: 'viewport', ...settle }));
    }
    keep(`raster-picture-long-sun-${mode}.png`, shots[1]);
    const difference = meanDifference(shots[0].decoded, shots[1].decoded);
    assert.ok(difference < 4, `${mode}: the long sun direction differs by ${difference.toFixed(1)} per channel`);
  }
}

const parts = { crateTopsLitEvenlyInBothModes, longSunDirectionStillLights };
await runParts(parts, { clients, root, passed: 'PASS: the raster picture against the traced one through the MCP SDK client' });
