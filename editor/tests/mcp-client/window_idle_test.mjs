// The real window on the CPU device, idle, under the virtual display this script runs in (Xvfb keeps its
// screen in the folder given with -fbdir; input comes from xdotool through the X server):
// - settingsSwitchedBothWays: every setting of Preferences and of the viewport's Render menu clicked both
//   ways, and VSync switched by each of its three roads (an agent, a playing game, Preferences), with the
//   editor still drawing after each;
// - presentModeOfTheSurface: the status answer's resolved present mode, none for a canvas window and the
//   swapchain's mode otherwise (a 30-bit display makes the window present through a swapchain);
// - changesDrawnWithoutInput: each thing that changes what the window shows without a key or pointer
//   event of its own is on screen with nothing else to wake the window (within 250 ms on an idle
//   machine: the log gives each case's delay; a loaded one is given a few seconds);
// - keptPlacesOffTheDisplay: floating windows the layout file keeps off the display open at their
//   default places.
// Usage (under scripts/virtual-display.sh -s "... -fbdir FOLDER", ZEREL_MCP_PART naming a part):
//   node window_idle_test.mjs <zerel_editor> <zerel_cli> <FOLDER> [fixture game]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { readXvfbScreen, rgbaPng, solidPng } from './capture_pixels.mjs';
import { drawn, initProject, installTrustedGame, runParts, scriptPaths, settledStatus, startWindowEditor, until, writeFountain } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-window-idle-');
const framebuffer = path.join(process.argv[4] ?? '', 'Xvfb_screen0');
const fixtureGame = process.argv[5];
const kStatusBar = 40;  // the status bar's rows, left out of comparisons: its frame rate changes at every paint
const kDrawnWithin = 250;  // ms, on an idle machine
const kLoadedLimitMs = 4000;  // the longest a loaded machine is given to show a change
const kHeldStillMs = 1500;  // a change is drawn whole once the screen holds still this long (the viewport's frame may follow the panels')

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function xdotool(...args) {
  const run = spawnSync('xdotool', args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `xdotool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

// Places in the window, in its points, for a window at its default size in a fresh configuration folder.
const at = {
  neutral: [756, 925],  // the status bar between its segments: moving there changes nothing drawn
  consoleTab: [471, 657],
  assetsTab: [270, 658],
  firstAsset: [488, 740],
  settings: [1413, 30],
  profiler: [1247, 30],
  environment: [1324, 30],
  vsync: [547, 161],
  portableDenoise: [547, 297],
  reuseSamples: [547, 322],
  nvidiaDenoise: [547, 272],
  hardwareRt: [547, 347],
  meshLod: [547, 372],
  lodTint: [547, 422],
  sliderLeft: 540,
  sliderRight: 716,
  renderScaleRow: 222,
  samplesRow: 247,
  pixelErrorRow: 397,
  renderMenu: [1174, 72],
  grid: [1166, 145],
  raster: [346, 71],
  pathTrace: [408, 71],
};

// A project of no script backend (Play builds nothing), with the fixture game as its gameplay when given.
function idleProject(folder) {
  initProject(cli, folder, '--empty');
  for (const file of ['Scripts', 'zerel-project.json']) fs.rmSync(path.join(folder, file), { recursive: true, force: true });
  if (fixtureGame && fs.existsSync(fixtureGame)) installTrustedGame(folder, fixtureGame, path.join(root, 'config'));
  fs.mkdirSync(path.join(folder, 'Textures'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Textures', 'red.png'), solidPng([230, 20, 20, 255], 64, 64));
  return folder;
}

// The window editor on `project`, with the pointer parked where it changes nothing.
async function windowOn(project, name) {
  const opened = await startWindowEditor({ editor, root, args: ['--project', project, '--scripts', 'rust'], name });
  const status = () => opened.call('zerel_get_status');
  await settledStatus(status, drawn);
  const id = xdotool('search', '--sync', '--onlyvisible', '--pid', String(opened.window.pid)).split('\n')[0];
  const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n')
    .map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
  const move = ([x, y]) => xdotool('mousemove', '--window', id, String(x), String(y));
  const click = (place) => { move(place); xdotool('click', '1'); };
  move(at.neutral);
  // The window's pixels on screen, above its status bar.
  const screen = () => {
    const whole = readXvfbScreen(framebuffer);
    const width = geometry.WIDTH, height = geometry.HEIGHT - kStatusBar;
    const pixels = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++)
      whole.pixels.copy(pixels, y * width * 4, ((geometry.Y + y) * whole.width + geometry.X) * 4,
        ((geometry.Y + y) * whole.width + geometry.X + width) * 4);
    return { width, height, pixels };
  };
  // A few pointer moves within the status bar: the window paints again, as after any input.
  const nudge = async () => {
    for (let i = 1; i <= 4; i++) {
      move([at.neutral[0] + (i % 2), at.neutral[1]]);
      await pause(120);
    }
    await pause(400);
  };
  return { ...opened, id, status, move, click, screen, nudge, alive: () => opened.window.exitCode === null && opened.window.signalCode === null };
}

function differingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.pixels.length; i += 4)
    if (a.pixels[i] !== b.pixels[i] || a.pixels[i + 1] !== b.pixels[i + 1] || a.pixels[i + 2] !== b.pixels[i + 2]) count++;
  return count;
}

function keep(name, picture) {
  fs.writeFileSync(path.join(artifacts, `window-idle-${name}.png`), rgbaPng(picture));
}

// The screen read with no input, from kDrawnWithin ms after a change until it has changed and held
// still: an idle machine shows the change at the first read, a loaded one a little later, and a window
// that waits for input not before the limit.
async function shownWithoutInput(w, before) {
  const started = Date.now();
  await pause(kDrawnWithin);
  let readAt = Date.now();  // a read takes tens of milliseconds: a change is dated by the read's start
  let shown = w.screen();
  let drawnAt = differingPixels(before, shown) ? readAt : undefined;
  let stillSince = readAt;
  while (Date.now() - started < kLoadedLimitMs && !(drawnAt && Date.now() - stillSince >= kHeldStillMs)) {
    await pause(50);
    readAt = Date.now();
    const now = w.screen();
    if (differingPixels(now, shown)) {
      shown = now;
      stillSince = readAt;
      drawnAt ??= readAt;
    }
  }
  return { shown, ms: drawnAt ? drawnAt - started : 'never' };
}

// Each case's `act` makes its change and resolves once the editor has made it; the screen is read with
// no input in between until it shows the change, then again after a few pointer moves. The two agree,
// and differ from the screen before the change.
async function drawnWithoutInput(w, cases) {
  const failures = [];
  for (const { name, act, quiet = 0, setup, busy } of cases) {
    await pause(quiet);  // a toast that would go meanwhile is gone
    if (setup) await setup();
    // A window that looks at something now and then (the effect editor at its file) never rests.
    if (busy) await pause(2500);
    else await settledStatus(w.status, drawn);
    const before = w.screen();
    await act();
    const { shown, ms } = await shownWithoutInput(w, before);
    await w.nudge();
    const after = w.screen();
    const changed = differingPixels(before, after);
    const undrawn = differingPixels(shown, after);
    console.log(`${name}: ${changed} pixels changed, drawn in ${ms} ms, ${undrawn} of them drawn only after more input`);
    if (!changed) failures.push(`${name}: the window shows no change at all`);
    if (undrawn) {
      keep(`${name.replaceAll(' ', '-')}-shown`, shown);
      keep(`${name.replaceAll(' ', '-')}-after-input`, after);
      failures.push(`${name}: ${undrawn} pixels were drawn only after another input`);
    }
  }
  assert.deepEqual(failures, [], 'changes an idle window did not draw by itself');
}

async function changesDrawnWithoutInput() {
  const project = idleProject(path.join(root, 'idle'));
  const w = await windowOn(project, 'zerel-window-idle-changes');
  try {
    w.click(at.consoleTab);  // agents' calls show in the Console
    w.move(at.neutral);
    let cube;
    const importImage = async (name) => {
      const png = path.join(root, `${name}.png`);
      fs.writeFileSync(png, solidPng([20, 20, 230, 255], 32, 32));
      const { job_id: job } = await w.call('zerel_asset_import', { paths: [png] });
      await until(async () => (await w.call('zerel_job_get', { job_id: job })).status !== 'running', 'the import to end');
    };
    const cases = [
      { name: 'call answered', act: async () => {
        cube = (await w.call('zerel_object_create', { object: { primitive: 'Cube', name: 'Lit' } })).results[0].id;
      } },
      { name: 'call refused by the argument check', act: async () => {
        const refused = await w.client.callTool({ name: 'zerel_object_create', arguments: { object: 'not an object' } });
        assert.equal(refused.isError, true);
      } },
      { name: 'call failed', act: async () => {
        const failed = await w.client.callTool({ name: 'zerel_object_delete', arguments: { ids: [987654] } });
        assert.equal(failed.isError, true);
      } },
      { name: 'texture streamed in', act: async () => {
        await w.call('zerel_object_update', { id: cube, patch: { material: { base_color_texture: 'Textures/red.png' } } });
        await until(async () => (await w.status()).render.assets.textures_pending === 0, 'the texture to stream in');
        // The frame that shows it comes after the one that planned it: the worker is done once it rests.
        await settledStatus(w.status, drawn);
      } },
      { name: 'job ended', act: () => importImage('blue') },
      { name: 'toast taken down', act: async () => {
        await importImage('green');
        // "Import finished" goes 4 s after it came.
        await pause(4300);
      } },
      { name: 'play stopped', act: async () => {
        await w.call('zerel_play_control', { action: 'play' });
        await until(async () => (await w.status()).playing, 'Play to start');
        await w.call('zerel_play_control', { action: 'stop' });
        await until(async () => !(await w.status()).playing, 'Play to stop');
      } },
    ];
    await drawnWithoutInput(w, cases);
    assert.ok(w.alive(), 'the window is still there');
  } finally {
    await w.close();
  }
}

// The rows of the Console area that hold error-red text: the lowest band of them, as [top, bottom].
function lowestRedRow(picture) {
  const red = (x, y) => {
    const i = (y * picture.width + x) * 4, [r, g, b] = picture.pixels.subarray(i, i + 3);
    return r > 170 && g < 130 && b < 130;
  };
  const rowRed = (y) => { for (let x = 230; x < 1200; x++) if (red(x, y)) return true; return false; };
  let bottom = -1;
  for (let y = picture.height - 1; y >= 660 && bottom < 0; y--) if (rowRed(y)) bottom = y;
  assert.ok(bottom >= 0, 'an error line in the Console');
  let top = bottom;
  while (top > 660 && rowRed(top - 1)) top--;
  return [top, bottom];
}

// A Rust project whose script does not compile: a build's end, a click on a Console line that names a
// script line, Ctrl+G then Enter in the Script editor, and the effect editor's file written anew on disk.
async function scriptJumpsDrawnWithoutInput() {
  const project = initProject(cli, path.join(root, 'jumps'), '--rust', '--empty');
  const script = path.join(project, 'RustScripts', 'src', 'first_person.rs');
  fs.appendFileSync(script, '\nfn broken( {\n');
  writeFountain(project);
  const w = await windowOn(project, 'zerel-window-idle-jumps');
  try {
    const cases = [
      { name: 'build ended', act: async () => {
        const played = await w.call('zerel_play_control', { action: 'play' });
        assert.ok(played.job_id, JSON.stringify(played).slice(0, 300));
        await until(async () => (await w.call('zerel_job_get', { job_id: played.job_id })).status !== 'running',
          'the build to end');
      } },
      { name: 'Console line clicked', quiet: 8500, act: async () => {
        const [top, bottom] = lowestRedRow(w.screen());
        w.click([300, Math.round((top + bottom) / 2)]);
      } },
      { name: 'Ctrl+G and Enter', act: async () => {
        // From outside the code view, which then takes the keyboard back for the jump.
        w.click(at.neutral);
        await pause(300);
        xdotool('windowfocus', '--sync', w.id);
        xdotool('key', 'ctrl+g');
        await pause(300);
        xdotool('type', '3');
        await pause(300);
        xdotool('key', 'Return');
      } },
      { name: 'effect file changed on disk', busy: true,
        setup: async () => {
          // The effect, the only asset, opened in the effect editor from the Assets tab.
          w.click(at.assetsTab);
          await pause(300);
          w.move(at.firstAsset);
          xdotool('click', '--repeat', '2', '--delay', '80', '1');
          w.move(at.neutral);
        },
        act: async () => {
          const file = path.join(project, 'Effects', 'fountain.zerelfx');
          const effect = JSON.parse(fs.readFileSync(file, 'utf8'));
          effect.emitters[0].capacity = 100;
          effect.emitters[0].rate = 5.0;
          fs.writeFileSync(file, JSON.stringify(effect, null, 2));
          // The editor looks every half second.
          await pause(550);
        } },
    ];
    await drawnWithoutInput(w, cases);
  } finally {
    await w.close();
  }
}

// Render settings as the render answer has them, for the settings the table switches.
async function settings(w) {
  return (await w.call('zerel_render_get')) ?? {};
}

async function settingsSwitchedBothWays() {
  const project = idleProject(path.join(root, 'settings'));
  const w = await windowOn(project, 'zerel-window-idle-settings');
  try {
    const failures = [];
    // One switch: `act` flips it, `value` reads it; the window is still there and still drawing after:
    // its UI passes go on, and a switch clicked in the window shows its new state there.
    const check = async (name, act, value, expected, { shows = true } = {}) => {
      const before = w.screen();
      await act();
      await pause(600);
      if (!w.alive()) throw new Error(`${name}: the editor ended (${w.window.exitCode ?? w.window.signalCode})`);
      const now = value(await settings(w));
      if (JSON.stringify(now) !== JSON.stringify(expected)) failures.push(`${name}: ${JSON.stringify(now)}, not ${JSON.stringify(expected)}`);
      await w.nudge();
      if (!((await w.status()).ui_fps > 0)) failures.push(`${name}: the window stopped drawing`);
      if (shows && !differingPixels(before, w.screen())) failures.push(`${name}: the window drew no change`);
    };
    const unseen = { shows: false };

    // VSync by an agent, off and on again.
    await check('render.set VSync off', () => w.call('zerel_render_set', { vsync: false }), (s) => s.vsync, false, unseen);
    await check('render.set VSync on', () => w.call('zerel_render_set', { vsync: true }), (s) => s.vsync, true, unseen);

    // Preferences, opened from the top bar's Settings.
    w.click(at.settings);
    await pause(600);
    const toggles = [
      ['VSync', at.vsync, (s) => s.vsync],
      ['Portable denoise', at.portableDenoise, (s) => s.denoise],
      ['Reuse samples during camera motion', at.reuseSamples, (s) => s.temporal_denoise],
      ['Mesh levels of detail', at.meshLod, (s) => s.mesh_lod],
      ['Tint objects by level', at.lodTint, (s) => s.lod_tint],
    ];
    for (const [label, place, value] of toggles) {
      const start = value(await settings(w));
      await check(`Preferences ${label} switched`, () => w.click(place), value, !start);
      await check(`Preferences ${label} switched back`, () => w.click(place), value, start);
    }
    // On a CPU device DLSS and hardware ray tracing are greyed out: a click changes nothing.
    for (const [label, place, value] of [['NVIDIA DLSS Ray Reconstruction stays', at.nvidiaDenoise, (s) => s.nvidia_denoise],
      ['Use hardware ray tracing stays', at.hardwareRt, (s) => s.hardware_rt]]) {
      const start = value(await settings(w));
      await check(label, () => w.click(place), value, start, unseen);
    }
    const sliders = [
      ['Viewport resolution', at.renderScaleRow, (s) => s.render_scale, 0.25, 1],
      ['Path samples per frame', at.samplesRow, (s) => s.samples_per_frame, 1, 64],
      ['LOD pixel error', at.pixelErrorRow, (s) => s.lod_pixel_error, 0.1, 16],
    ];
    for (const [label, row, value, low, high] of sliders) {
      const near = (x) => (s) => Math.abs(value(s) - x) < x * 0.05 ? x : value(s);
      // The end away from the value it holds first, then the other.
      const ends = [[`to its least`, at.sliderLeft, low], [`to its most`, at.sliderRight, high]];
      if (near(low)(await settings(w)) === low) ends.reverse();
      for (const [end, x, target] of ends)
        await check(`Preferences ${label} ${end}`, () => w.click([x, row]), near(target), target);
    }
    w.click(at.settings);  // closes Preferences
    await pause(400);

    // The viewport's Render menu and its mode buttons.
    w.click(at.renderMenu);
    await pause(400);
    // The menu stays open after a click on its switch.
    await check('Render menu Grid off', () => w.click(at.grid), (s) => s.grid, false);
    await check('Render menu Grid on', () => w.click(at.grid), (s) => s.grid, true);
    w.click(at.neutral);  // a click outside closes the menu
    w.move(at.neutral);
    await check('Path trace', () => w.click(at.pathTrace), (s) => s.mode, 'PathTrace');
    await check('Raster', () => w.click(at.raster), (s) => s.mode, 'Raster');
    w.move(at.neutral);

    // VSync asked for by the playing game, off and then on.
    if (fixtureGame && fs.existsSync(fixtureGame)) {
      const { id } = (await w.call('zerel_object_create', { object: { primitive: 'Cube', name: 'Asks', script: 'VsyncOff' } })).results[0];
      await check('a game asks for VSync off', async () => {
        await w.call('zerel_play_control', { action: 'play' });
        await until(async () => (await w.status()).playing, 'Play to start');
      }, (s) => s.vsync, false, unseen);
      await w.call('zerel_play_control', { action: 'stop' });
      await w.call('zerel_object_update', { id, patch: { script: 'VsyncOn' } });
      await check('a game asks for VSync on', async () => {
        await w.call('zerel_play_control', { action: 'play' });
        await until(async () => (await w.status()).playing, 'Play to start');
      }, (s) => s.vsync, true, unseen);
      await w.call('zerel_play_control', { action: 'stop' });
    } else {
      console.log('the game road is left out: no fixture game given');
    }
    assert.deepEqual(failures, [], 'settings that did not switch, or were not drawn');
    await w.call('zerel_editor_close', { discard_unsaved: true });
    await w.exited;
  } finally {
    await w.close();
  }
}

// Without VSync the swapchain presents in the first of mailbox, immediate and FIFO; a canvas has no mode.
async function presentModeOfTheSurface() {
  const project = idleProject(path.join(root, 'surface'));
  const w = await windowOn(project, 'zerel-window-idle-surface');
  try {
    const first = await w.status();
    const canvas = first.present_mode_resolved === null;
    const expected = canvas ? [null, null, null] : ['Fifo', 'Mailbox', 'Fifo'];
    const seen = [first.present_mode_resolved];
    for (const vsync of [false, true]) {
      await w.call('zerel_render_set', { vsync });
      await w.nudge();
      const now = await w.status();
      assert.equal(now.present_mode_requested, vsync ? 'AutoVsync' : 'AutoNoVsync');
      seen.push(now.present_mode_resolved);
      assert.equal(now.frame_latency === null, canvas, 'a frame latency exactly where there is a surface');
    }
    assert.deepEqual(seen, expected, canvas ? 'a canvas window' : 'a swapchain window');
    console.log(`present modes: ${JSON.stringify(seen)}`);
  } finally {
    await w.close();
  }
}

// Floating windows whose kept places (the layout file in the configuration folder) lie off the display,
// as a file from a larger screen or a damaged one leaves them: each opens at its default place, in sight
// and usable. Preferences is used there (its VSync box at its default place switches VSync); the
// profiler and the Environment window cover their default places.
async function keptPlacesOffTheDisplay() {
  const layout = path.join(root, 'config', 'zerel', 'ui-layout.ini');
  fs.mkdirSync(path.dirname(layout), { recursive: true });
  fs.writeFileSync(layout, [
    '[Window][Preferences]', 'Pos=30000,-30000', 'Size=30000,3', 'Collapsed=1', '',
    '[Window][Performance profiler \u00b7 F8]', 'Pos=-30000,-30000', 'Size=900,700', 'Collapsed=0', '',
    '[Window][Environment]', 'Pos=20000,20000', 'Size=310,300', 'Collapsed=1', ''].join('\n'));
  const project = idleProject(path.join(root, 'places'));
  const w = await windowOn(project, 'zerel-window-idle-places');
  try {
    const failures = [];
    const vsync = async () => (await settings(w)).vsync;
    w.click(at.settings);
    await pause(600);
    const before = await vsync();
    w.click(at.vsync);
    await pause(600);
    if (await vsync() === before) failures.push('Preferences: its VSync box is not at its default place');
    w.click(at.vsync);
    w.click(at.settings);
    // Each window covers the middle of its default place: most of those pixels change as it opens.
    for (const [name, toggle, [left, top, right, bottom]] of [
      ['the profiler', at.profiler, [330, 120, 1170, 760]],
      ['the Environment window', at.environment, [870, 100, 1160, 240]]]) {
      w.move(at.neutral);
      await pause(600);
      const closed = w.screen();
      w.click(toggle);
      w.move(at.neutral);
      await pause(800);
      const open = w.screen();
      let changed = 0;
      for (let y = top; y < bottom; y++)
        for (let x = left; x < right; x++) {
          const i = (y * open.width + x) * 4;
          if (open.pixels[i] !== closed.pixels[i] || open.pixels[i + 1] !== closed.pixels[i + 1] || open.pixels[i + 2] !== closed.pixels[i + 2]) changed++;
        }
      const share = changed / ((right - left) * (bottom - top));
      console.log(`${name}: ${(share * 100).toFixed(1)}% of its default place changed as it opened`);
      if (share < 0.5) {
        keep(`places-${name.replaceAll(' ', '-')}`, open);
        failures.push(`${name} opened out of sight (${(share * 100).toFixed(1)}% of its default place drawn)`);
      }
      w.click(toggle);
    }
    assert.deepEqual(failures, [], 'windows that opened where the layout file put them, off the display');
    await w.call('zerel_editor_close', { discard_unsaved: true });
    await w.exited;
  } finally {
    await w.close();
    fs.rmSync(layout, { force: true });
  }
}

const missing = ['xdotool'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);
if (!process.env.DISPLAY || missing.length || !fs.existsSync(path.dirname(framebuffer))) {
  console.log(`SKIP: needs a display with -fbdir and ${missing.join(', ') || 'xdotool'}`);
  fs.rmSync(root, { recursive: true, force: true });
} else {
  await runParts({ settingsSwitchedBothWays, presentModeOfTheSurface, changesDrawnWithoutInput, scriptJumpsDrawnWithoutInput,
    keptPlacesOffTheDisplay },
    { clients: [], root, passed: 'PASS: the idle window draws what changes, and every setting switches both ways' });
}
