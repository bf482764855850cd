// How long captures wait in the running headless editor on lavapipe, driven by the official MCP SDK
// client: a capture whose samples cannot be reached is still answered before its deadline, a capture
// right after switching back to raster shows raster, a capture of a converged traced view takes the
// frame on screen, the worker goes on tracing once a capture was given up, and a
// texture that finishes loading late is shown with no input at all. Pictures go to build/test-artifacts.
// Usage: node capture_wait_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { capture, meanDifference } from './capture_pixels.mjs';
import {
  assertIdle, converged as convergedView, initProject, runParts, startHeadlessEditor, texturesArrived, until, scriptPaths,
} from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-capture-');
const clients = [];

const project = (name, ...initArgs) => initProject(cli, path.join(root, name), ...initArgs);

async function startEditor(folder, { size = '1280x800', env } = {}) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size, env, name: 'zerel-capture-test' });
  clients.push(editorAt.client);
  return { ...editorAt, vulkan: (await editorAt.status()).backend === 'Vulkan' };
}

const keep = (name, shot) => fs.writeFileSync(path.join(artifacts, name), shot.png);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// min_samples far beyond reach keeps the capture waiting until less than 3 s of its 30 s deadline
// remain; it is then taken with what has accumulated, and answered before the deadline. The traced
// frames are small (a quarter of a small viewport's size), so that each takes a fraction of that margin
// however busy the machine: a time-out then shows a broken bound, not a slow machine. Once a capture
// was given up by its caller, the worker goes on accumulating.
async function unreachableSamplesAnsweredInTime() {
  const { client, call, raw, status, vulkan } = await startEditor(project('unreachable'), { size: '1000x680' });
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_render_set', { mode: 'PathTrace', render_scale: 0.25 });
  await until(async () => (await status()).accumulated_samples > 0, 'a first traced frame');
  const atAsking = await status();
  const asked = Date.now();
  const answer = await raw('zerel_viewport_capture', { scope: 'viewport', min_samples: 65536 });
  const seconds = (Date.now() - asked) / 1000;
  const after = await status();
  const waited = `answered after ${seconds.toFixed(1)} s; ${after.rendered_frames - atAsking.rendered_frames} ` +
    `small traced frames meanwhile (samples ${atAsking.accumulated_samples} -> ${after.accumulated_samples})`;
  console.log(waited);
  assert.equal(answer.isError, false, `an image, not a time-out (${waited}): ${JSON.stringify(answer).slice(0, 300)}`);
  assert.ok(answer.content.some((item) => item.type === 'image'));
  const at = (await status()).accumulated_samples;
  console.log(`answered with ${at} samples accumulated`);
  assert.ok(at < 65536);

  // A caller that gives up: the SDK cancels the request, the editor drops the capture.
  const giveUp = new AbortController();
  const abandoned = client.callTool({ name: 'zerel_viewport_capture', arguments: { min_samples: 65536 } },
    undefined, { signal: giveUp.signal }).catch((error) => error);
  await sleep(2000);
  giveUp.abort();
  await abandoned;
  const before = (await status()).accumulated_samples;
  await until(async () => (await status()).accumulated_samples > before, 'samples after the given-up capture');
}

// A capture asked right after render.set Raster shows a raster frame: the same picture as one taken
// before tracing began (once the textures were in), not the traced view still on screen.
async function rasterRightAfterPathTrace() {
  const { client, call, status, vulkan } = await startEditor(project('raster-again'));
  if (!vulkan) return;
  await call('zerel_render_set', { render_scale: 0.5 });
  await texturesArrived(status);
  const before = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('capture-raster-before.png', before);
  await call('zerel_render_set', { mode: 'PathTrace' });
  await until(async () => (await status()).accumulated_samples >= 2, 'traced samples');
  const traced = await capture(client, { scope: 'viewport' });
  keep('capture-traced.png', traced);
  await call('zerel_render_set', { mode: 'Raster' });
  const after = await capture(client, { scope: 'viewport' });
  keep('capture-raster-after.png', after);
  const toTraced = meanDifference(before.decoded, traced.decoded);
  const toBefore = meanDifference(before.decoded, after.decoded);
  console.log(`mean difference: traced ${toTraced.toFixed(2)}, raster again ${toBefore.toFixed(2)}`);
  assert.ok(toTraced > 2, 'the traced picture differs from raster');
  assert.ok(toBefore < 0.5, 'the capture after switching back is raster');
}

// In a converged traced view (a cube in a small viewport, traced to its last sample, 64 samples a frame up
// to the 4096 after which the worker stops), the editor idles: no worker frame and no UI pass while nobody
// asks. Captures then take the frame on screen: the worker draws no frame for them (counted by the
// status's rendered_frames, not timed).
async function convergedTracedViewCapturedAsShown() {
  const { client, call, status, vulkan } = await startEditor(project('converged', '--empty'), { size: '1000x680' });
  if (!vulkan) return;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Box' } });
  await call('zerel_render_set', { mode: 'PathTrace', render_scale: 0.25, samples_per_frame: 64 });
  const converged = await assertIdle(status, 'converged path tracing', convergedView);
  for (let shot = 0; shot < 3; shot++) {
    const framesBefore = (await status()).rendered_frames;
    keep(`capture-converged-${shot}.png`, await capture(client, { scope: 'viewport' }));
    const framesAfter = (await status()).rendered_frames;
    console.log(`capture ${shot}: worker frames ${framesBefore} -> ${framesAfter}`);
    assert.equal(framesAfter, framesBefore, 'no worker frame drawn for the capture');
  }
  assert.equal((await status()).accumulated_samples, converged.accumulated_samples);
}

// Textures whose decoding ends after the first frames (ZEREL_TEXTURE_LOAD_DELAY_MS stands for a slow
// disk) are shown without any input: a capture that takes the frame on screen, long after they arrived,
// equals one taken after fresh frames; one taken before they arrived does not.
async function lateTexturesShownWithoutInput() {
  // Long enough that a busy machine's start-up and first capture come well within it.
  const delayMs = 60000;
  const began = Date.now();
  const { client, status, vulkan } = await startEditor(project('late-textures'), {
    env: { ZEREL_TEXTURE_LOAD_DELAY_MS: String(delayMs) },
  });
  if (!vulkan) return;
  const early = await capture(client, { scope: 'viewport' });
  keep('capture-textures-early.png', early);
  assert.ok(Date.now() - began < delayMs, 'the first capture came before the textures\' delay ended');
  const start = (await status()).rendered_frames;
  // Nothing may be asked meanwhile, so this wait is a time: the delay, then ample room to decode, upload
  // and draw on a busy machine.
  await sleep(began + delayMs + 40000 - Date.now());
  const late = await capture(client, { scope: 'viewport' });
  keep('capture-textures-late.png', late);
  const framesBetween = (await status()).rendered_frames - start;
  const fresh = await capture(client, { scope: 'viewport', settle_frames: 3 });
  keep('capture-textures-fresh.png', fresh);
  const earlyToFresh = meanDifference(early.decoded, fresh.decoded);
  const lateToFresh = meanDifference(late.decoded, fresh.decoded);
  console.log(`frames drawn on their own: ${framesBetween}; mean difference to fresh frames: early ` +
    `${earlyToFresh.toFixed(2)}, late ${lateToFresh.toFixed(2)}`);
  assert.ok(earlyToFresh > 2, 'the first frames lack the textures (the test shows late textures)');
  assert.ok(lateToFresh < 0.5, 'the late textures are on screen without any input');
}

const parts = { unreachableSamplesAnsweredInTime, rasterRightAfterPathTrace, convergedTracedViewCapturedAsShown,
  lateTexturesShownWithoutInput };

await runParts(parts, { clients, root, passed: 'PASS: capture waits through the MCP SDK client' });
