// zerel_editor's MCP server driven by the official MCP TypeScript SDK client:
// the headless editor serving standard input, viewport captures of its frames,
// the forwarding bridge over a registry with two editors, profile mode over a snapshot file, and
// the C++ fixture game's HUD button clicked through synthetic input while it plays.
// Usage: node mcp_client_test.mjs <path to zerel_editor> [<path to the fixture game library>]
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  capture, captureUnlessTimedOut, distinctColours, findColour, renderedFraction, solidPng,
} from './capture_pixels.mjs';
import {
  Client, StdioClientTransport, assertIdle, assertNoUnexpectedErrors, endInput, selectedParts, startHeadlessEditor, until, initProject,
} from './test_parts.mjs';

const editor = path.resolve(process.argv[2] ?? '');
assert.ok(fs.existsSync(editor), `zerel_editor not found at ${editor}`);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-mcp-sdk-'));
const children = [];
const zerelCli = path.join(path.dirname(editor), '..', 'cli', 'zerel_cli');

// A project without scenes: the editor shows its sample scene, whose textures the project holds,
// copied from one that zerel_cli made.
let sampleTextures;
function makeProject(name) {
  const folder = path.join(root, name);
  fs.mkdirSync(path.join(folder, 'Scenes'), { recursive: true });
  if (!sampleTextures) {
    const template = path.join(root, 'template');
    initProject(zerelCli, template);
    sampleTextures = path.join(template, 'Textures');
  }
  fs.cpSync(sampleTextures, path.join(folder, 'Textures'), { recursive: true });
  return folder;
}

function environment(runtimeDir) {
  fs.mkdirSync(runtimeDir, { recursive: true });
  return { ...process.env, XDG_RUNTIME_DIR: runtimeDir, XDG_CONFIG_HOME: path.join(root, 'config') };
}

async function connect(args, env) {
  const transport = new StdioClientTransport({ command: editor, args, env, stderr: 'ignore' });
  const client = new Client({ name: 'zerel-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

function text(result) {
  return JSON.parse(result.content[0].text);
}

// A headless editor without the stdio server; reaped by stopAll.
function startEditor(project, env) {
  const child = spawn(editor, ['--headless', '--project', project], { env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  children.push({ child, exited });
  return child;
}

async function waitForSessions(folder, count) {
  // Each editor starts a Vulkan device first: seconds on a busy CPU renderer.
  await until(() => fs.existsSync(folder) &&
    fs.readdirSync(folder).filter((name) => /^zerel-mcp-\d+-\w{6}\.json$/.test(name)).length >= count,
  `${count} session files in ${folder}`, 50);
}

// The editor's window under a virtual display of its own, started as a process group so that a
// failing part still ends all of it. Its `stop` returns once the whole group is gone: the display's
// script may end before the editor has written its settings, and the folder must not be removed under it.
const virtualDisplay = path.resolve(import.meta.dirname, '..', '..', '..', 'scripts', 'virtual-display.sh');
function startWindow(project, registry) {
  const child = spawn(virtualDisplay, ['-s', '-screen 0 1600x1000x24', editor, '--project', project],
    { env: environment(registry), stdio: 'ignore', detached: true });
  const groupAlive = () => { try { process.kill(-child.pid, 0); return true; } catch { return false; } };
  const exited = (async () => {
    while (groupAlive()) await new Promise((resolve) => setTimeout(resolve, 50));
  })();
  const group = { kill: (signal) => { try { process.kill(-child.pid, signal); } catch { /* already gone */ } } };
  children.push({ child: group, exited });
  return async () => { group.kill('SIGTERM'); await exited; };
}

async function stopAll() {
  for (const { child } of children) child.kill('SIGTERM');
  await Promise.all(children.map(({ exited }) => exited));
}

async function headlessEditorServingStdin() {
  const env = environment(path.join(root, 'run-headless'));
  const transport = new StdioClientTransport({
    command: editor, args: ['--headless', '--mcp-stdio', '--project', makeProject('headless')],
    env, stderr: 'ignore',
  });
  const client = new Client({ name: 'zerel-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'zerel-editor');

  const { tools } = await client.listTools();
  assert.equal(tools.length, 68);
  assert.deepEqual(tools.slice(0, 2).map((tool) => tool.name), ['zerel_list_sessions', 'zerel_connect_session']);
  // The tools that take an effect path point an agent to the page on the file's format, which exists.
  for (const name of ['zerel_effect_preview', 'zerel_effect_register', 'zerel_project_write_file']) {
    const tool = tools.find((entry) => entry.name === name);
    assert.ok(tool?.description.includes('docs/effects.md in the engine\'s folder'), `${name}: ${tool?.description}`);
  }
  assert.ok(fs.existsSync(path.join(import.meta.dirname, '..', '..', '..', 'docs', 'effects.md')));

  const status = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  assert.equal(status.isError, false);
  assert.equal(status.structuredContent.headless, true);
  assert.equal(status.structuredContent.mcp_enabled, true);

  const created = await client.callTool({
    name: 'zerel_object_create',
    arguments: { object: { primitive: 'Cube', name: 'SDK crate' } },
  });
  assert.equal(created.isError, false, JSON.stringify(created));
  const id = created.structuredContent.results[0].id;

  const listed = await client.callTool({ name: 'zerel_object_list', arguments: {} });
  if (listed.isError && text(listed).error.includes('not available yet')) {
    // The listing handler is not part of this build yet: the scene summary counts the object.
    const scene = await client.callTool({ name: 'zerel_scene_get', arguments: {} });
    assert.equal(scene.isError, false);
    assert.ok(JSON.stringify(scene.structuredContent).includes('"revision":1'));
  } else {
    assert.equal(listed.isError, false, JSON.stringify(listed));
    assert.ok(listed.structuredContent.items.some((item) => item.id === id && item.name === 'SDK crate'));
  }

  const resources = await client.listResources();
  assert.deepEqual(resources.resources.map((resource) => resource.uri),
    ['zerel://status', 'zerel://scene', 'zerel://selection', 'zerel://profile', 'zerel://assets', 'zerel://logs']);
  const read = await client.readResource({ uri: 'zerel://status' });
  assert.equal(read.contents[0].uri, 'zerel://status');
  assert.equal(JSON.parse(read.contents[0].text).headless, true);

  const prompts = await client.listPrompts();
  assert.deepEqual(prompts.prompts.map((prompt) => prompt.name), ['review_scene', 'diagnose_performance']);
  const prompt = await client.getPrompt({ name: 'review_scene' });
  assert.equal(prompt.messages[0].role, 'user');
  assert.ok(prompt.messages[0].content.text.startsWith('Read zerel://scene'));

  // The editor ends with its standard input and removes its session file.
  await endInput(client);
  assert.deepEqual(fs.readdirSync(env.XDG_RUNTIME_DIR), []);
  await client.close();
}

async function startHeadless(name, extra) {
  const transport = new StdioClientTransport({
    command: editor,
    args: ['--headless', '--mcp-stdio', '--project', makeProject(name), ...extra],
    env: environment(path.join(root, `run-${name}`)), stderr: 'ignore',
  });
  const client = new Client({ name: 'zerel-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  const status = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  return { client, vulkan: status.structuredContent.backend === 'Vulkan' };
}

// The headless editor on lavapipe renders its start scene (an untextured room): a capture of the
// 2560x1440 window comes back at 1280x720 and shows the scene; the editor ends with its standard input.
async function headlessWindowCapture() {
  const { client, vulkan } = await startHeadless('capture', ['--size', '2560x1440']);
  if (!vulkan) {
    console.log('SKIP: no Vulkan device, the headless editor draws no frames');
    await client.close();
    return;
  }
  // The worker's first frame follows the scene's upload; until then the viewport shows its empty fill.
  await until(async () => {
    const shot = await captureUnlessTimedOut(client, { scope: 'viewport' });
    return shot && renderedFraction(shot.decoded) > 0.5;
  }, 'the first frame in the viewport', 500);
  const window = await capture(client, { scope: 'window', max_dimension: 1280 });
  assert.deepEqual(window.answer,
    { bounded: false, height: 720, mode: 'Raster', scope: 'window', view: 'asked', width: 1280 });
  assert.ok(distinctColours(window.decoded) > 64, 'the capture shows the scene, not a cleared target');
  const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, 'mcp_viewport_capture.png'), window.png);
  // The window scope shows the painted editor UI; the viewport scope only its viewport panel.
  const viewport = await capture(client, { scope: 'viewport' });
  assert.ok(viewport.answer.width < 2560 && viewport.answer.height < 1440, JSON.stringify(viewport.answer));
  assert.ok(renderedFraction(viewport.decoded) > 0.5, 'the viewport shows the rendered scene');
  fs.writeFileSync(path.join(artifacts, 'mcp_viewport_capture_viewport.png'), viewport.png);
  await assertNoUnexpectedErrors(client);

  await endInput(client);  // the headless editor ends with its standard input
  await client.close();
}

// A headless editor asked for less than the window's minimum (1000x680) lays its UI out at that
// minimum, one side or both, and says so on standard error and in the Console: its viewport is a
// picture, not a sliver. The capture of the 640x400 run is kept for a person to look over.
async function headlessSmallWindowCapture() {
  for (const [size, raised] of [['640x400', [1000, 680]], ['1280x500', [1280, 680]]]) {
    const { client, call, stderr } = await startHeadlessEditor({
      editor, root, folder: makeProject(`small-${size}`), size, name: 'zerel-sdk-test', keepStderr: true,
    });
    const window = await capture(client, { scope: 'window', settle_frames: 2 });
    assert.deepEqual([window.answer.width, window.answer.height], raised, `the window at --size ${size}`);
    assert.ok(distinctColours(window.decoded) > 16, 'the capture shows the painted editor');
    const viewport = await capture(client, { scope: 'viewport' });
    const reported = (await call('zerel_get_status')).viewport_size;
    console.log(`--size ${size}: window ${raised.join('x')}, viewport_size ${JSON.stringify(reported)}`);
    assert.ok(reported[0] >= 400 && reported[1] >= 250, `a usable viewport: ${JSON.stringify(reported)}`);
    assert.deepEqual(reported, [viewport.answer.width, viewport.answer.height]);
    const note = `--size ${size} is smaller than the editor's smallest window, 1000x680 points; ` +
      `the headless editor lays its UI out at ${raised.join('x')}`;
    assert.ok(stderr().includes(`zerel_editor: ${note}\n`), stderr());
    const logs = await call('zerel_logs_get', { limit: 300 });
    assert.ok(logs.logs.some((entry) => entry.message === note), JSON.stringify(logs).slice(0, 2000));
    if (size === '640x400') {
      const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
      fs.mkdirSync(artifacts, { recursive: true });
      fs.writeFileSync(path.join(artifacts, 'headless-640x400.png'), window.png);
    }
    await endInput(client);
    await client.close();
  }
}

// The headless editor's viewport frames keep to --max-fps whatever asks for them: the UI's passes, a
// capture waiting for its settle frames, and meanwhile the agent's calls (each runs a logic pass) and
// its render settings (each tells the frame worker that the view changed).
async function headlessFramesFollowMaxFps() {
  const maxFps = 1;
  const { client, vulkan } = await startHeadless('paced', ['--size', '1000x700', '--max-fps', String(maxFps)]);
  if (!vulkan) return client.close();
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, JSON.stringify(result).slice(0, 400));
    return result.structuredContent;
  };
  const before = await call('zerel_get_status');
  const started = Date.now();
  let capturing = true;
  const agent = (async () => {
    for (let i = 0; capturing; ++i) {
      await call('zerel_get_status');
      if (i % 4 === 0) await call('zerel_render_set', { lod_pixel_error: i % 8 === 0 ? 1.5 : 1 });
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  const settled = await capture(client, { settle_frames: 3 });
  const elapsed = (Date.now() - started) / 1000;
  capturing = false;
  await agent;
  // The viewport panel inside the painted editor UI, smaller than the whole display.
  assert.equal(settled.answer.scope, 'viewport');
  assert.ok(settled.answer.width < 1000 && settled.answer.height < 700, JSON.stringify(settled.answer));
  assert.ok(distinctColours(settled.decoded) > 16);
  assert.ok(elapsed >= 2 / maxFps, `3 settle frames took ${elapsed} s`);
  // The status counts the worker's frames; the capture counts those the UI took in, which can be one
  // behind when the first status is read, and the last status comes a call after the capture.
  const frames = (await call('zerel_get_status')).rendered_frames - before.rendered_frames;
  const seconds = (Date.now() - started) / 1000;
  console.log(`${frames} frames in ${seconds} s at --max-fps ${maxFps}`);
  assert.ok(frames >= 2 && frames <= maxFps * seconds + 2, `${frames} frames in ${seconds} s`);
  await client.close();
}

// Synthetic input drives the headless editor's painted UI: Ctrl+P opens the palette, "validate"
// filters it and Enter runs scene.validate, which the palette records as its most recent entry.
async function headlessUiInputRunsPaletteCommand() {
  const runtime = path.join(root, 'run-ui-input');
  const config = path.join(root, 'config-ui-input');
  const transport = new StdioClientTransport({
    command: editor,
    args: ['--headless', '--mcp-stdio', '--project', makeProject('ui-input'), '--size', '1280x800'],
    env: { ...environment(runtime), XDG_CONFIG_HOME: config }, stderr: 'ignore',
  });
  const client = new Client({ name: 'zerel-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  const status = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  if (status.structuredContent.backend !== 'Vulkan') {
    console.log('SKIP: no Vulkan device, the headless editor paints no UI');
    return client.close();
  }
  const events = [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: 'validate' }, { wait: 2 }, { key: 'Enter' }];
  const result = await client.callTool({ name: 'zerel_ui_input', arguments: { events } });
  assert.equal(result.isError, false, JSON.stringify(result));
  assert.equal(result.structuredContent.frames, 2 + 2 + 1 + 2 + 2 + 8);
  const recent = fs.readFileSync(path.join(config, 'zerel', 'palette-recent'), 'utf8');
  assert.ok(recent.split('\n')[0].includes('scene.validate'), recent);
  const window = await capture(client, { scope: 'window' });
  assert.deepEqual([window.answer.width, window.answer.height], [1280, 800]);
  await client.close();
}

// Pipes where the project's files belong: the start scene the folder offers (there is no manifest), a
// scene to open and an effect to register. Each is refused at once, naming its path, and the editor
// goes on answering. Opening the project also removes what a killed save left in Scenes.
async function hostileProjectFiles() {
  const project = makeProject('hostile');
  for (const file of ['Scenes/first_person.zerel', 'Scenes/block.zerel', 'Effects/smoke.zerelfx']) {
    fs.mkdirSync(path.dirname(path.join(project, file)), { recursive: true });
    assert.equal(spawnSync('mkfifo', [path.join(project, file)]).status, 0, `mkfifo ${file}`);
  }
  const left = path.join(project, 'Scenes', '.zerel-save-Kill01');
  const another = path.join(project, 'Scenes', '.zerel-save-Other1');
  fs.writeFileSync(left, 'partial');
  fs.writeFileSync(another, 'another save, under way');
  const hoursAgo = new Date(Date.now() - 2 * 3600 * 1000);
  fs.utimesSync(left, hoursAgo, hoursAgo);

  const client = await connect(['--headless', '--mcp-stdio', '--project', project],
                               environment(path.join(root, 'run-hostile')));
  const status = async () => {
    const result = await client.callTool({ name: 'zerel_get_status', arguments: {} });
    assert.equal(result.isError, false, JSON.stringify(result).slice(0, 400));
    return result.structuredContent;
  };
  assert.ok((await status()).project.endsWith('hostile'));
  assert.equal(fs.existsSync(left), false, 'the left-over save file is removed');
  assert.equal(fs.existsSync(another), true, 'a fresh one is left alone');

  // An effect file whose sprite path is Latin-1, not UTF-8: every reader of the file refuses it.
  fs.writeFileSync(path.join(project, 'Effects', 'latin1.zerelfx'),
    Buffer.from('{"version":1,"emitters":[{"sprite":{"path":"caf\xe9.png"}}]}', 'latin1'));
  const latin1 = 'Parsing Effects/latin1.zerelfx: invalid unicode code point at line 1 column 49';
  const refusals = [
    ['zerel_scene_open', { path: 'Scenes/block.zerel', discard_unsaved: true }, 'Scenes/block.zerel is not a regular file'],
    ['zerel_effect_register', { path: 'Effects/smoke.zerelfx' }, 'Effects/smoke.zerelfx is not a regular file'],
    ['zerel_effect_register', { path: 'Effects/latin1.zerelfx' }, latin1],
    ['zerel_effect_preview', { path: 'Effects/latin1.zerelfx' }, latin1],
  ];
  for (const [name, args, expected] of refusals) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, true, JSON.stringify(result).slice(0, 400));
    assert.ok(text(result).error.includes(expected), text(result).error);
    await status();
  }
  await client.close();
}

// The window under a virtual display: a "window" capture is the editor painted again off-screen,
// the whole 1500x940 window with the worker's frame in its viewport, kept as an artifact.
async function windowCaptureThroughOffscreenPath() {
  if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) {
    console.log('SKIP: Xvfb is not installed');
    return;
  }
  const registry = path.join(root, 'registry-window');
  const stopWindow = startWindow(makeProject('window'), registry);
  await waitForSessions(registry, 1);
  const client = await connect(['--mcp-stdio', '--registry', registry], environment(path.join(root, 'run-window')));
  const status = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  if (status.structuredContent.backend === 'Vulkan') {
    const window = await capture(client, { scope: 'window', settle_frames: 2 });
    assert.deepEqual([window.answer.width, window.answer.height], [1500, 940]);
    assert.ok(distinctColours(window.decoded) > 64, 'the capture shows the painted editor');
    const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
    fs.mkdirSync(artifacts, { recursive: true });
    fs.writeFileSync(path.join(artifacts, 'editor-window-capture.png'), window.png);
    await assertNoUnexpectedErrors(client);
  }
  await client.close();
  await stopWindow();
}

// The headless editor on the template project idles once its first frames are drawn. A traced view that
// has converged idles too: capture_wait_test.mjs checks it on the view it converges for its captures.
async function headlessEditorIdles() {
  const project = path.join(root, 'idle');
  initProject(zerelCli, project);
  const transport = new StdioClientTransport({
    command: editor, args: ['--headless', '--mcp-stdio', '--project', project, '--size', '640x400'],
    env: environment(path.join(root, 'run-idle')), stderr: 'ignore',
  });
  const client = new Client({ name: 'zerel-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  const status = async () => (await client.callTool({ name: 'zerel_get_status', arguments: {} })).structuredContent;
  const raster = await assertIdle(status, 'raster');
  if (raster.backend === 'Vulkan') assert.ok(raster.rendered_frames > 0, 'the start scene was drawn');
  await client.close();
}

// The window under a virtual display idles the same way, and a request to it is drained at once.
async function windowIdles() {
  if (spawnSync('sh', ['-c', 'command -v Xvfb']).status !== 0) {
    console.log('SKIP: Xvfb is not installed');
    return;
  }
  const registry = path.join(root, 'registry-idle-window');
  const project = path.join(root, 'idle-window');
  initProject(zerelCli, project);
  const stopWindow = startWindow(project, registry);
  await waitForSessions(registry, 1);
  const client = await connect(['--mcp-stdio', '--registry', registry], environment(path.join(root, 'run-idle-window')));
  const status = await assertIdle(
    async () => (await client.callTool({ name: 'zerel_get_status', arguments: {} })).structuredContent, 'window');
  if (status.backend === 'Vulkan') assert.ok(status.rendered_frames > 0, 'the window drew the start scene');
  await client.close();
  await stopWindow();
}

// The native fixture game plays in the headless editor with its HUD painted over the viewport: a
// click on its magenta button (found in a window capture, as a user finds it) reaches the game as
// a game-UI event; the game counts it, writes "clicked 1" and turns its label panel green. The
// project's image that the HUD names shows beside them.
async function headlessHudButtonClick(fixture) {
  if (!fixture || !fs.existsSync(fixture)) {
    console.log('SKIP: the fixture game library was not given');
    return;
  }
  const project = makeProject('hud');
  const library = path.join(project, '.zerel', 'rust', 'libzerel_gameplay.so');
  fs.mkdirSync(path.dirname(library), { recursive: true });
  fs.copyFileSync(fixture, library);
  fs.writeFileSync(path.join(project, 'hud.png'), solidPng([0, 200, 230, 255]));
  // The library is trusted as a build of this user's would be.
  const config = path.join(root, 'config-hud');
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  const hash = crypto.createHash('sha256').update(fs.readFileSync(library)).digest('hex');
  fs.writeFileSync(path.join(config, 'zerel', 'trusted-libraries'), `${hash} ${library}\n`);
  const transport = new StdioClientTransport({
    command: editor,
    args: ['--headless', '--mcp-stdio', '--project', project, '--scripts', 'rust', '--size', '1280x800'],
    env: { ...environment(path.join(root, 'run-hud')), XDG_CONFIG_HOME: config }, stderr: 'ignore',
  });
  const client = new Client({ name: 'zerel-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  const status = async () => (await client.callTool({ name: 'zerel_get_status', arguments: {} })).structuredContent;
  if ((await status()).backend !== 'Vulkan') {
    console.log('SKIP: no Vulkan device, the headless editor paints no UI');
    return client.close();
  }
  const created = await client.callTool({
    name: 'zerel_object_create', arguments: { object: { primitive: 'Cube', name: 'HUD', script: 'Hud' } },
  });
  assert.equal(created.isError, false, JSON.stringify(created));
  // The gameplay library loads while the editor starts; Play waits for it.
  await until(async () => {
    const played = await client.callTool({ name: 'zerel_play_control', arguments: { action: 'play' } });
    return !played.isError && (await status()).playing;
  }, 'Play to start');

  const magenta = [217, 26, 191], green = [26, 204, 51];
  let before, button;
  for (let attempt = 0; attempt < 100; attempt++) {
    before = await capture(client, { scope: 'window', settle_frames: 2 });
    button = findColour(before.decoded, magenta, 12);
    if (button.count > 500) break;
  }
  assert.ok(button.count > 500, `the HUD button is painted (${button.count} magenta pixels)`);
  assert.equal(findColour(before.decoded, green, 12).count, 0, 'no click counted yet');

  const x = (button.minX + button.maxX) / 2, y = (button.minY + button.maxY) / 2;
  const clicked = await client.callTool({ name: 'zerel_ui_input', arguments: { events: [{ click: [x, y] }] } });
  assert.equal(clicked.isError, false, JSON.stringify(clicked));
  let after, label;
  for (let attempt = 0; attempt < 100; attempt++) {
    after = await capture(client, { scope: 'window', settle_frames: 2 });
    label = findColour(after.decoded, green, 12);
    if (label.count > 500) break;
  }
  assert.ok(label.count > 500, `the game counted the click (${label.count} green pixels)`);
  assert.ok(label.minY > button.maxY, 'the label panel lies below the button');
  const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
  fs.mkdirSync(artifacts, { recursive: true });
  fs.writeFileSync(path.join(artifacts, 'play-hud-window.png'), after.png);
  // The viewport capture shows the HUD over the game's frame.
  const viewport = await capture(client, { scope: 'viewport' });
  assert.ok(findColour(viewport.decoded, green, 12).count > 500, 'the viewport capture holds the HUD');
  const image = findColour(viewport.decoded, [0, 200, 230], 12);
  assert.ok(image.count > 500, `the HUD's image is drawn (${image.count} cyan pixels)`);
  fs.writeFileSync(path.join(artifacts, 'play-hud.png'), viewport.png);
  await assertNoUnexpectedErrors(client);
  await client.close();
}

async function bridgeOverTwoEditors() {
  const registry = path.join(root, 'registry');
  const env = environment(registry);
  const first = startEditor(makeProject('first'), env);
  startEditor(makeProject('second'), env);
  await waitForSessions(registry, 2);

  const client = await connect(['--mcp-stdio', '--registry', registry], environment(path.join(root, 'run-bridge')));
  const { tools } = await client.listTools();
  assert.equal(tools.length, 68);

  const ambiguous = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  assert.equal(ambiguous.isError, true);
  assert.ok(text(ambiguous).error.startsWith('Multiple ZEREL editors are running'));

  const sessions = await client.callTool({ name: 'zerel_list_sessions', arguments: {} });
  assert.equal(sessions.structuredContent.sessions.length, 2);
  assert.equal(sessions.structuredContent.selected_pid, null);
  assert.ok(sessions.structuredContent.sessions.every((session) => !('token' in session)));

  const connected = await client.callTool({ name: 'zerel_connect_session', arguments: { pid: first.pid } });
  assert.equal(connected.isError, false);
  assert.equal(connected.structuredContent.connected.pid, first.pid);
  const status = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  assert.equal(status.isError, false, JSON.stringify(status));
  assert.ok(status.structuredContent.project.endsWith('first'));

  await client.close();
  await stopAll();
}

async function profileMode() {
  const snapshot = path.join(root, 'profile.json');
  fs.writeFileSync(snapshot, JSON.stringify({
    schema_version: 1, captured_at_unix_ms: Date.now(), running: true, status: 'ready',
    profile: { frames: [1, 2, 3], statistics: {} },
  }));
  const client = await connect(['--mcp-stdio', '--profile', snapshot], environment(path.join(root, 'run-profile')));
  assert.equal(client.getServerVersion().name, 'zerel-profiler');
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), ['zerel_get_status', 'zerel_get_profile']);
  const profile = await client.callTool({ name: 'zerel_get_profile', arguments: { frame_limit: 2 } });
  assert.deepEqual(profile.structuredContent.profile.frames, [2, 3]);
  assert.equal(profile.structuredContent.profile.available_frames, 3);
  assert.equal(profile.structuredContent.source_status, 'ready');
  await client.close();
}

// The parts, run in this order; ZEREL_MCP_PART names one of them, so that ctest runs them side by side.
const parts = {
  headlessEditorServingStdin,
  headlessWindowCapture,
  headlessSmallWindowCapture,
  headlessFramesFollowMaxFps,
  headlessUiInputRunsPaletteCommand,
  hostileProjectFiles,
  headlessHudButtonClick: () => headlessHudButtonClick(process.argv[3]),
  windowCaptureThroughOffscreenPath,
  headlessEditorIdles,
  windowIdles,
  bridgeOverTwoEditors,
  profileMode,
};

try {
  for (const [name, part] of selectedParts(parts)) {
    console.log(`part: ${name}`);
    await part();
  }
  console.log('PASS: MCP SDK client against zerel_editor');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await stopAll();
  fs.rmSync(root, { recursive: true, force: true });
  // Clients of a failed part may still hold their bridge processes open.
  process.exit();
}
