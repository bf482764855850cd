// Files dropped onto the editor's window are imported: a model dropped by the XDND protocol, as a file
// manager drops it, under the virtual display this script runs in, lands in the project's assets with the
// import's Console line. Seen through the MCP SDK client over the stdio bridge.
// Usage (under scripts/virtual-display.sh): node window_drop_test.mjs <zerel_editor> <zerel_cli> <zerel_xdnd_drop>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { initProject, startWindowEditor, until } from './test_parts.mjs';

const [editor, cli, dropper] = process.argv.slice(2, 5).map((file) => path.resolve(file ?? ''));
for (const file of [editor, cli, dropper]) assert.ok(fs.existsSync(file), `${file} not found`);
const model = '/usr/share/assimp/models/OBJ/box.obj';  // assimp-testmodels

async function droppedModelIsImported(root) {
  const folder = initProject(cli, path.join(root, 'proj'), '--empty');
  const { window, exited, call, close } = await startWindowEditor({
    editor, root, args: ['--project', folder], name: 'zerel-window-drop-test' });
  try {
    const shown = spawnSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(window.pid)],
      { encoding: 'utf8' }).stdout.trim().split('\n')[0];
    assert.ok(shown, 'the window was not found');
    const dropped = spawnSync(dropper, [shown, '700', '400', model], { encoding: 'utf8' });
    assert.equal(dropped.status, 0, `the drop: ${dropped.stderr}`);
    const { items } = await until(async () => {
      const listed = await call('zerel_asset_list', {});
      return listed.items.length > 0 && listed;
    }, 'the dropped model among the assets');
    assert.equal(items.length, 1);
    assert.match(items[0], /^Assets\/box[^/]*\/model\.zerelasset$/);
    // The bundle is listed as soon as its files are in place; the import's line follows when it ends.
    await until(async () => {
      const { logs } = await call('zerel_logs_get', { limit: 300 });
      return logs.some((entry) => entry.message === `Imported ${items[0]}`);
    }, `the line "Imported ${items[0]}"`);
    // The drop is what this test checks: the window may end before the close's answer is out.
    await call('zerel_editor_close', { discard_unsaved: true }).catch(() => {});
    await exited;
  } finally {
    await close();
  }
}

const missing = ['xdotool'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
if (!process.env.DISPLAY || missing.length || !fs.existsSync(model)) {
  console.log('SKIP: needs a display, xdotool and assimp-testmodels');
  process.exit(0);
}
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-window-drop-'));
try {
  await droppedModelIsImported(root);
  console.log('PASS: a file dropped onto the window is imported');
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
