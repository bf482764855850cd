// Real window input reaching a playing game: the editor's window under the virtual display this script
// runs in, keys sent with xdotool through the X server, the fixture game moving its "Move" cube while W
// is held, and the profile answer carrying the key's native latency trace; and a transform-handle drag
// held with the X server's pointer while an agent edits. Seen through the MCP SDK client over the stdio
// bridge.
// Usage (under scripts/virtual-display.sh): node window_input_test.mjs <zerel_editor> <zerel_cli> <fixture game>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { capture, decodePng, findColour } from './capture_pixels.mjs';
import { initProject, installTrustedGame, startWindowEditor, until } from './test_parts.mjs';

const editor = path.resolve(process.argv[2] ?? '');
const cli = path.resolve(process.argv[3] ?? '');
const fixtureGame = process.argv[4];
assert.ok(fs.existsSync(editor), `zerel_editor not found at ${editor}`);
assert.ok(fs.existsSync(cli), `zerel_cli not found at ${cli}`);
const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
fs.mkdirSync(artifacts, { recursive: true });

function xdotool(...args) {
  const run = spawnSync('xdotool', args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

// An empty project whose gameplay is the prebuilt fixture library in the Rust place, recorded as trusted.
function gameProject(root) {
  const folder = initProject(cli, path.join(root, 'game'), '--empty');
  // Without its C# project the Play gate builds nothing: the fixture library is the game.
  for (const file of ['Scripts', 'zerel-project.json']) fs.rmSync(path.join(folder, file), { recursive: true });
  installTrustedGame(folder, fixtureGame, path.join(root, 'config'));
  return folder;
}

async function keysReachThePlayingGame(root) {
  const { window, exited, client, call, close } = await startWindowEditor({
    editor, root, args: ['--project', gameProject(root), '--scripts', 'rust'], name: 'zerel-window-input-test' });
  try {
    if ((await call('zerel_get_status')).backend !== 'Vulkan')
      return console.log('SKIP: no Vulkan device, the window draws no frames');

    const created = await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Mover', script: 'Move' } });
    const id = created.results[0].id;
    const z = async () => (await call('zerel_object_get', { id })).object.transform?.position?.[2] ?? 0;
    assert.equal(await z(), 0);
    await until(async () => {
      const played = await client.callTool({ name: 'zerel_play_control', arguments: { action: 'play' } });
      return !played.isError && (await call('zerel_get_status')).playing;
    }, 'Play to start');

    // The X server's own events, as a player makes them: the window takes the focus, a click gives the
    // viewport the keyboard, then W goes down and stays down.
    const shown = xdotool('search', '--sync', '--onlyvisible', '--pid', String(window.pid)).split('\n')[0];
    xdotool('windowfocus', '--sync', shown);
    xdotool('mousemove', '--window', shown, '720', '360');
    xdotool('click', '1');
    xdotool('keydown', 'w');
    const moved = await until(async () => { const now = await z(); return now < -0.5 && now; },
      'the Move cube to go forward while W is held');
    xdotool('keyup', 'w');
    const shot = await capture(client, { scope: 'window', settle_frames: 2 });
    fs.writeFileSync(path.join(artifacts, 'window-input-playing.png'), shot.png);

    // The key's latency trace reaches the profile as native input, applied by a simulation step.
    const native = await until(async () => {
      const { profile } = await call('zerel_get_profile', { frame_limit: 120 });
      return profile.frames.flatMap((frame) => frame.inputs ?? []).find((input) => input.source === 'native');
    }, 'a native input in the profile');
    assert.equal(native.response_requirement, 'simulation', JSON.stringify(native));
    // Released, the cube stands: two readings with a status call between them agree.
    await until(async () => {
      const first = await z();
      await call('zerel_get_status');
      return first === await z();
    }, 'the cube to stand once W is up');
    assert.ok(await z() <= moved);
    await call('zerel_play_control', { action: 'stop' });
    // The scene has the test's cube unsaved, which a close by signal would ask about.
    await call('zerel_editor_close', { discard_unsaved: true });
    await exited;
  } finally {
    await close();
  }
}

// An editor started with --player shows the game view and plays at once, but stays an editor: a game
// that asks to quit ends Play, with its Console line, and the window stays open. Only an exported
// game's player closes its window then.
async function quitInThePlayerViewStopsPlay(root) {
  const { window, exited, call, close } = await startWindowEditor({
    editor, root, args: ['--project', gameProject(root), '--scripts', 'rust', '--player'],
    name: 'zerel-window-player-test' });
  try {
    if ((await call('zerel_get_status')).backend !== 'Vulkan')
      return console.log('SKIP: no Vulkan device, the window draws no frames');
    await until(async () => (await call('zerel_get_status')).playing, 'the player view to start Play');
    await call('zerel_play_control', { action: 'stop' });
    await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Leaver', script: 'Quit' } });
    await call('zerel_play_control', { action: 'play' });
    const { logs } = await until(async () => {
      const answer = await call('zerel_logs_get', { limit: 300 });
      return answer.logs.some((entry) => entry.message === 'The game requested quit; Play stopped.') && answer;
    }, 'the game\'s quit in the Console');
    assert.ok(!logs.find((entry) => entry.message === 'The game requested quit; Play stopped.').error);
    assert.equal((await call('zerel_get_status')).playing, false);
    await call('zerel_ui_input', { events: [{ wait: 3 }] });
    assert.equal(window.exitCode, null, 'the window stays open');
    await call('zerel_editor_close', { discard_unsaved: true });
    await exited;
  } finally {
    await close();
  }
}

// A person drags the move handle with the X server's pointer while an agent renames another entity
// between two pointer moves: the rename ends the drag as an undo step of its own, so the first undo
// takes back the rename alone and the second the drag, to the exact start.
async function agentEditDuringAHandleDrag(root) {
  const folder = initProject(cli, path.join(root, 'drag'), '--empty');
  const { window, exited, client, call, close } = await startWindowEditor({
    editor, root, args: ['--project', folder], name: 'zerel-window-drag-test' });
  try {
    if ((await call('zerel_get_status')).backend !== 'Vulkan')
      return console.log('SKIP: no Vulkan device, the window draws no frames');
    const create = async (object) => (await call('zerel_object_create', { object })).results[0].id;
    const mover = await create({ primitive: 'Cube', name: 'Mover', transform: { position: [0, 2, 0] } });
    const named = await create({ primitive: 'Sphere', name: 'Named', transform: { position: [0, 2, -6] } });
    await call('zerel_selection_set', { ids: [mover] });
    // Seen from the front and a little above, the X arrow runs to the right of the pivot, away from the
    // grid's own red line.
    await call('zerel_camera_set', { target: [0, 2, 0], yaw: 0, pitch: 0.3, distance: 8 });
    const red = await until(async () => {
      const found = findColour(decodePng((await capture(client, { scope: 'window', settle_frames: 2 })).png),
        [240, 105, 124], 12);
      return found.count > 20 && found;
    }, 'the X arrow of the move handle');
    const press = [Math.round(red.minX + (red.maxX - red.minX) * 0.4), Math.round((red.minY + red.maxY) / 2)];

    const shown = xdotool('search', '--sync', '--onlyvisible', '--pid', String(window.pid)).split('\n')[0];
    xdotool('windowfocus', '--sync', shown);
    const pointerTo = async (x) => {
      xdotool('mousemove', '--window', shown, String(x), String(press[1]));
      await call('zerel_get_status');  // a logic pass: the UI pass of the move has run too
      await new Promise((resolve) => setTimeout(resolve, 100));
    };
    await pointerTo(press[0]);
    xdotool('mousedown', '1');
    for (let step = 1; step <= 4; step++) await pointerTo(press[0] + 25 * step);
    const x = async () => (await call('zerel_object_get', { id: mover })).object.transform.position[0];
    // Every move so far has arrived once two readings apart agree.
    const moved = await until(async () => {
      const first = await x();
      await new Promise((resolve) => setTimeout(resolve, 300));
      return first > 0.5 && first === await x() && first;
    }, 'the cube to follow the handle');
    await call('zerel_object_update', { id: named, patch: { name: 'Renamed' } });
    for (let step = 5; step <= 8; step++) await pointerTo(press[0] + 25 * step);
    xdotool('mouseup', '1');
    await call('zerel_ui_input', { events: [{ wait: 3 }] });
    const name = async () => (await call('zerel_object_get', { id: named })).object.name;
    assert.equal(await x(), moved, 'the drag ended with the agent\'s edit');
    assert.equal(await name(), 'Renamed');
    await call('zerel_history', { action: 'undo' });
    assert.equal(await name(), 'Named');
    assert.equal(await x(), moved, 'the first undo took back the drag with the rename');
    await call('zerel_history', { action: 'undo' });
    assert.deepEqual((await call('zerel_object_get', { id: mover })).object.transform.position, [0, 2, 0]);
    await call('zerel_editor_close', { discard_unsaved: true });
    await exited;
  } finally {
    await close();
  }
}

const missing = ['xdotool'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
if (!process.env.DISPLAY || missing.length) {
  console.log(`SKIP: needs a display and ${missing.join(', ') || 'xdotool'}`);
} else if (!fixtureGame || !fs.existsSync(fixtureGame)) {
  console.log('SKIP: the fixture game library was not given');
} else {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-window-input-'));
  try {
    for (const part of ['keys', 'player', 'drag']) fs.mkdirSync(path.join(root, part));
    await keysReachThePlayingGame(path.join(root, 'keys'));
    await quitInThePlayerViewStopsPlay(path.join(root, 'player'));
    await agentEditDuringAHandleDrag(path.join(root, 'drag'));
    console.log('PASS: window keys reach the playing game, traced as native input; a game\'s quit in the player view stops Play; an agent\'s edit during a handle drag is an undo step of its own');
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}
