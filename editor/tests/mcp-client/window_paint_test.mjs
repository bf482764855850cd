// The real window's picture after many paints that each draw only what changed (the pointer over
// buttons and rows, a menu opened and closed) equals the same frame painted whole: the window
// capture, painted again off-screen from the frame's draw data. The screen is the one Xvfb keeps in
// the folder it was given (-fbdir); the status bar, which tells of the capture call itself, is left out.
// Usage (under scripts/virtual-display.sh with -fbdir FOLDER):
//   node window_paint_test.mjs <zerel_editor> <zerel_cli> <FOLDER>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { capture, readXvfbScreen } from './capture_pixels.mjs';
import { initProject, startWindowEditor, until } from './test_parts.mjs';

const editor = path.resolve(process.argv[2] ?? '');
const cli = path.resolve(process.argv[3] ?? '');
const framebuffer = path.join(process.argv[4] ?? '', 'Xvfb_screen0');
assert.ok(fs.existsSync(editor), `zerel_editor not found at ${editor}`);
assert.ok(fs.existsSync(cli), `zerel_cli not found at ${cli}`);
const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
fs.mkdirSync(artifacts, { recursive: true });
const kStatusBar = 40;  // rows at the window's bottom left out

function xdotool(...args) {
  const run = spawnSync('xdotool', args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

const readScreen = () => readXvfbScreen(framebuffer);

// Pixels of `shot` (the window) whose colour differs from the screen under the window at (left, top).
function differences(screen, shot, left, top) {
  let count = 0, minX = shot.width, minY = shot.height, maxX = -1, maxY = -1;
  for (let y = 0; y < shot.height - kStatusBar; y++)
    for (let x = 0; x < shot.width; x++) {
      const a = ((top + y) * screen.width + left + x) * 4, b = (y * shot.width + x) * 4;
      if ([0, 1, 2].some((c) => screen.pixels[a + c] !== shot.pixels[b + c])) {
        count++;
        minX = Math.min(minX, x), minY = Math.min(minY, y), maxX = Math.max(maxX, x), maxY = Math.max(maxY, y);
      }
    }
  return { count, box: count ? [minX, minY, maxX, maxY] : null };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function partialPaintsShowTheWholePicture(root) {
  const project = initProject(cli, path.join(root, 'project'));
  const { window, call, client, close } =
    await startWindowEditor({ editor, root, args: ['--project', project], name: 'zerel-window-paint-test' });
  try {
    if ((await call('zerel_get_status')).backend !== 'Vulkan')
      return console.log('SKIP: no Vulkan device, the window draws no frames');
    await until(async () => (await call('zerel_get_status')).rendered_frames > 0, 'the first viewport frame');

    const shown = xdotool('search', '--sync', '--onlyvisible', '--pid', String(window.pid)).split('\n')[0];
    const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', shown).split('\n')
      .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
    // Across the top bar's buttons, down the hierarchy's rows and over the viewport; then a menu opens
    // and closes. Each stop paints again what the pointer left and what it reached.
    const stops = [];
    for (let x = 180; x <= 720; x += 60) stops.push([x, 30]);
    for (let y = 180; y <= 560; y += 38) stops.push([110, y]);
    stops.push([700, 300], [1300, 200]);
    for (const [x, y] of stops) {
      xdotool('mousemove', '--window', shown, String(x), String(y));
      await pause(150);
    }
    xdotool('mousemove', '--window', shown, '160', '30');
    xdotool('click', '1');
    await pause(400);
    xdotool('key', 'Escape');
    xdotool('mousemove', '--window', shown, '1300', '600');
    await pause(600);

    // The frame the capture paints whole is the one the window shows, save for the status bar.
    const shot = await capture(client, { scope: 'window', settle_frames: 2 });
    assert.deepEqual([shot.decoded.width, shot.decoded.height], [geometry.WIDTH, geometry.HEIGHT]);
    await pause(600);
    const screen = readScreen();
    const found = differences(screen, shot.decoded, geometry.X, geometry.Y);
    if (found.count) fs.writeFileSync(path.join(artifacts, 'window-paint-whole.png'), shot.png);
    assert.equal(found.count, 0, `pixels of the window that differ from its whole paint, within ${found.box}`);
  } finally {
    await close();
  }
}

if (!process.env.DISPLAY) {
  console.log('SKIP: needs a display');
} else {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-window-paint-'));
  try {
    await partialPaintsShowTheWholePicture(root);
    console.log('PASS: the window painted in parts shows the picture painted whole');
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}
