// What the running headless editor answers and shows after the asset and scene roads, through the official
// MCP SDK client: the Assets grid's picture of a deleted image's name, scene validation's warning of a script
// on a group root, a Scripts entry named like a script, the move snap Arrange takes, and get_status as one
// picture of the frame it names.
// Usage: node asset_roads_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture, findColour, solidPng } from './capture_pixels.mjs';
import { startHeadlessEditor, scriptPaths, initProject, runParts, until } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-asset-roads-');
const clients = [];

async function startEditor(name, ...initArgs) {
  const folder = initProject(cli, path.join(root, name), ...initArgs);
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-asset-roads-test' });
  clients.push(editorAt.client);
  const input = (events) => editorAt.call('zerel_ui_input', { events });
  return { ...editorAt, folder, input };
}

// The file the Assets grid keeps a thumbnail of `relative` in: FNV-1a 64 of the project path.
function keptThumbnail(folder, relative) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(relative, 'utf8')) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return path.join(folder, '.zerel', 'thumbnails', `${hash.toString(16).padStart(16, '0')}.thumb`);
}

// An image deleted and another moved to its name: the grid shows the new picture, not the deleted one's.
// The thumbnail the grid makes is kept beside the project, texels included, so the file shows what it drew.
async function deletedImageLeavesNoPicture() {
  const { folder, call, client } = await startEditor('thumbnails');
  const name = 'Textures/brick_albedo.png';
  const kept = keptThumbnail(folder, name);
  await until(() => fs.existsSync(kept), 'the brick thumbnail to be made');
  const magenta = Buffer.from([255, 0, 255, 255, 255, 0, 255, 255]);
  assert.equal(fs.readFileSync(kept).indexOf(magenta), -1, 'the brick is not magenta');
  fs.writeFileSync(path.join(folder, 'Textures', 'magenta.png'), solidPng([255, 0, 255, 255], 64, 64));
  await call('zerel_asset_list', {});
  await call('zerel_asset_delete', { path: name });
  await call('zerel_asset_move', { from: 'Textures/magenta.png', to: name });
  // A thumbnail of 64 × 64 texels is made in milliseconds: a minute is plenty on a loaded machine.
  const madeBy = Date.now() + 60_000;
  while (!(fs.existsSync(kept) && fs.readFileSync(kept).indexOf(magenta) >= 0)) {
    assert.ok(Date.now() < madeBy, 'the grid still shows the deleted brick under its name');
    await call('zerel_ui_input', { events: [{ wait: 2 }] });
  }
  await call('zerel_ui_input', { events: [{ wait: 3 }] });
  const shot = await capture(client, { scope: 'window' });
  fs.writeFileSync(path.join(artifacts, 'asset-roads-moved-image.png'), shot.png);
  // The tile's picture fills most of its 64-point square.
  assert.ok(findColour(shot.decoded, [255, 0, 255], 8).count > 2000, 'the magenta tile is drawn');
}

// scene.validate gives the warning the command line and Play give for a script on a group's root.
async function validateWarnsOfScriptsOnGroupRoots() {
  const { folder, call } = await startEditor('grouped');
  const root = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Door', script: 'FirstPersonController' } }))
    .results[0].id;
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Handle' }, parent: root });
  const answer = await call('zerel_scene_validate');
  const issue = answer.issues.find((entry) => entry.id === root && entry.message.includes('root of a group'));
  assert.ok(issue, JSON.stringify(answer.issues));
  assert.equal(issue.severity, 'warning');
  await call('zerel_scene_save');
  const validated = spawnCli(['validate', folder]);
  assert.ok(validated.includes(`Warning: ${issue.message}`), validated);
}

function spawnCli(args) {
  return execFileSync(cli, args, { encoding: 'utf8' });
}

// A folder named like a C# script is listed among the scripts: the palette offers to open it.
async function folderNamedLikeAScriptIsListed() {
  const { folder, call, input } = await startEditor('tools-folder');
  fs.mkdirSync(path.join(folder, 'Scripts', 'Tools.cs'));
  await call('zerel_asset_list', {});
  await input([{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'Open script Tools.cs' }, { wait: 2 },
               { key: 'Enter' }, { wait: 3 }]);
  const logs = JSON.stringify(await call('zerel_logs_get', {}));
  assert.ok(logs.includes(path.join(folder, 'Scripts', 'Tools.cs')), logs.slice(0, 3000));
}

// The toolbar's Snap ▸ Move step is the one Arrange snaps to: its default, and the step typed into it.
async function arrangeSnapsToTheMoveStep() {
  const { call, input, client } = await startEditor('snap', '--empty');
  const id = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Crate' } })).results[0].id;
  const snapTo = async (x) => {
    await call('zerel_object_update', { id, patch: { transform: { position: [x, 0, 0] } } });
    await call('zerel_object_arrange', { ids: [id], action: 'snap_to_grid' });
    return (await call('zerel_object_get', { id })).object.transform.position[0];
  };
  assert.equal(await snapTo(0.3), 0.25, 'the default move snap is 0.25 m');
  // 1280×800 layout: the viewport header's Snap button, then its Move field.
  await input([{ click: snapButton }, { wait: 2 }]);
  fs.writeFileSync(path.join(artifacts, 'asset-roads-snap.png'), (await capture(client, { scope: 'window' })).png);
  await input([{ click: moveField, modifiers: ['ctrl'] }, { wait: 2 }, { key: 'A', modifiers: ['ctrl'] }, { wait: 1 },
               { text: '2' }, { wait: 1 }, { key: 'Enter' }, { wait: 2 }, { click: popupLabel }, { wait: 2 }]);
  fs.writeFileSync(path.join(artifacts, 'asset-roads-snap-typed.png'), (await capture(client, { scope: 'window' })).png);
  assert.equal(await snapTo(1.2), 2, 'Arrange takes the step typed into Snap ▸ Move');
}
const snapButton = [674, 72], moveField = [689, 119], popupLabel = [660, 97];

// Every get_status of a starting editor that counts a rendered frame gives that frame's viewport size.
async function statusCountsTheFrameItSizes() {
  for (let start = 0; start < 4; start++) {
    const { status, client } = await startEditor(`status-${start}`);
    for (;;) {
      const answer = await status();
      if (answer.backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
      if (answer.rendered_frames === 0) continue;
      assert.ok(answer.viewport_size[0] > 0 && answer.viewport_size[1] > 0,
        `start ${start}: ${answer.rendered_frames} frames with a ${answer.viewport_size.join('×')} viewport`);
      break;
    }
    await client.close();
  }
}

await runParts({ deletedImageLeavesNoPicture, validateWarnsOfScriptsOnGroupRoots, folderNamedLikeAScriptIsListed,
                 arrangeSnapsToTheMoveStep, statusCountsTheFrameItSizes },
               { clients, root, passed: 'PASS: asset and scene roads through the MCP SDK client' });
