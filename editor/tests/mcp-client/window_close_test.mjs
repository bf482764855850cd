// Closing the real window in fullscreen with unsaved changes: the close is held and the unsaved-changes
// prompt is drawn over the fullscreen viewport, kept as a picture. The editor's window runs under the virtual display this script runs in; the close request is SIGTERM,
// which reaches the window as a quit request, as closing it does. Seen through the MCP SDK client.
// Usage (under scripts/virtual-display.sh): node window_close_test.mjs <zerel_editor> <zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { capture } from './capture_pixels.mjs';
import { initProject, startWindowEditor, until } from './test_parts.mjs';

const editor = path.resolve(process.argv[2] ?? '');
const cli = path.resolve(process.argv[3] ?? '');
assert.ok(fs.existsSync(editor), `zerel_editor not found at ${editor}`);
assert.ok(fs.existsSync(cli), `zerel_cli not found at ${cli}`);
const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
fs.mkdirSync(artifacts, { recursive: true });

// Mean difference per channel of the window's middle, where the prompt is centred.
function middleDifference(a, b) {
  let sum = 0, count = 0;
  for (let y = Math.floor(a.height / 2) - 30; y < Math.floor(a.height / 2) + 30; y++)
    for (let x = Math.floor(a.width / 2) - 150; x < Math.floor(a.width / 2) + 150; x++) {
      const i = (y * a.width + x) * 4;
      for (let c = 0; c < 3; c++) sum += Math.abs(a.pixels[i + c] - b.pixels[i + c]);
      count += 3;
    }
  return sum / count;
}

async function closeInFullscreenAsks(root) {
  const project = initProject(cli, path.join(root, 'project'));
  const { window, exited, client, call, close } =
    await startWindowEditor({ editor, root, args: ['--project', project], name: 'zerel-window-close-test' });
  try {
    if ((await call('zerel_get_status')).backend !== 'Vulkan')
      return console.log('SKIP: no Vulkan device, the window draws no frames');

    await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Unsaved' } });
    await call('zerel_render_set', { fullscreen: true });
    const before = await capture(client, { scope: 'window', settle_frames: 3 });
    const signalled = Date.now();
    window.kill('SIGTERM');
    const asked = await until(async () => {
      const shot = await capture(client, { scope: 'window', settle_frames: 3 });
      return middleDifference(before.decoded, shot.decoded) > 20 && shot;
    }, 'the unsaved-changes prompt over the fullscreen viewport');
    fs.writeFileSync(path.join(artifacts, 'window-close-fullscreen-prompt.png'), asked.png);
    // Past the grace a stopped headless run gets (10 s), the window still waits for the answer.
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, signalled + 12000 - Date.now())));
    const status = await call('zerel_get_status');
    assert.equal(status.fullscreen, true);
    assert.equal(window.exitCode, null, 'the close waits for an answer');

    assert.equal(status.dirty, true);
    await call('zerel_editor_close', { discard_unsaved: true });
    await exited;
  } finally {
    await close();
  }
}

if (!process.env.DISPLAY) {
  console.log('SKIP: needs a display');
} else {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-window-close-'));
  try {
    await closeInFullscreenAsks(root);
    console.log('PASS: a close in fullscreen shows the unsaved-changes prompt and waits for it');
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}
