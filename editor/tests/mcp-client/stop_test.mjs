// Every way to stop the real editor, during the work that can hold a stop: a closed standard input,
// `zerel_editor_close`, SIGTERM and SIGINT while the path tracer compiles (the driver's pipeline cache empty and
// Mesa's shader cache off: the compile runs for many seconds), held by the compile hook or inside the
// driver's own compile, while traced frames are on the device (ZEREL_TRACE_BAND_DELAY_MS holds each
// one), a second after the first of real traced frames (in bands, nothing held: the compile threads
// the switch started may still run, lowered) and, in the window, between the endpoint's first answer and the first paint. Each ends with
// status 0 well within its bound, its saves done: no session file left, the profile output's final
// document written, a scene saved just before the stop intact; in the window an edit made just before
// a stop signal gets the unsaved-changes prompt instead. The children the editor waits for (cargo and its build
// script, a generator child that spins) end with it.
// Driven by the official MCP SDK client.
// Usage: node stop_test.mjs <zerel_editor> <zerel_cli>; the window parts under scripts/virtual-display.sh.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture } from './capture_pixels.mjs';
import { cacheWithSharedWords, initProject, runParts, scriptPaths, startHeadlessEditor, startWindowEditor, until } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-stop-');
const clients = [];
// The program aims at 3 s; a loaded two-core machine gets room.
const kStopLimitMs = 10000;
const kCompiling = 'Path tracer: compiling its pipelines';
// Nothing kept from earlier runs, in our cache or in Mesa's: the window's first frames wait for every
// shader's compile.
const emptyCaches = (name) => ({ ZEREL_PIPELINE_CACHE_DIR: path.join(root, `cache-${name}`),
  MESA_SHADER_CACHE_DISABLE: 'true' });
// The driver's compile cold, with the SPIR-V words of the tests' shared cache (its .spv entries, not its
// warm-up marks): the stop comes in the path tracer's compile, not in the optimiser's first pass over
// every shader, which costs each start seconds of CPU and no part of what is stopped. Seconds after it
// starts, the compile runs inside the driver (minutes of LLVM on lavapipe), where no stop check reaches it.
const driverCompile = (name) => {
  const caches = emptyCaches(name);
  cacheWithSharedWords(caches.ZEREL_PIPELINE_CACHE_DIR);
  return caches;
};
// The same, held longer still by the compile hook of the prewarm, where the build has it.
const hookedCompile = (name) => ({ ...driverCompile(name), ZEREL_COMPILE_DELAY_MS: '60000' });
const kIntoTheDriversCompileMs = 2000;
// Traced frames submitted whole, each on the device for 15 s: past the first one, a stop comes while the
// next is traced.
const tracedFrames = { ZEREL_TRACE_BANDS: '0', ZEREL_TRACE_BAND_DELAY_MS: '15000' };
const stateEnv = { compile: hookedCompile, driver: driverCompile, traced: () => tracedFrames, sampled: () => ({}) };
// In the traced state the second frame's trace is held: a second after the first sample the view has
// that one only, not the many of frames that ran through. (An edit then drops the held frame for the
// edited scene's first, held in turn.)
async function assertSecondFrameHeld(status, name) {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal((await status()).accumulated_samples, 1, `${name}: a traced frame is held`);
}
const stops = ['stdin', 'editor.close', 'SIGTERM', 'SIGINT'];

const sessionFiles = (runtime) => fs.readdirSync(runtime).filter((file) => file.startsWith('zerel-mcp-'));

async function compileLogged(call) {
  await until(async () => (await call('zerel_logs_get', { limit: 300 })).logs
    .some((entry) => entry.message.startsWith(kCompiling)), 'the path tracer compiling');
}

// A headless editor in `state`, stopped by `stop`: how long it took, and what it left.
async function stopHeadless(stop, state) {
  const name = `${state}-${stop.replace('.', '-')}`;
  const folder = initProject(cli, path.join(root, name));
  const profile = path.join(root, `${name}-profile.json`);
  const env = stateEnv[state](name);
  const { client, raw, call, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-stop-test', args: ['--profile-output', profile], env });
  clients.push(client);
  const child = client.transport._process;  // the SDK keeps its child process private
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, nothing is compiled');

  await call('zerel_render_set', { mode: 'PathTrace', render_scale: 0.5 });
  if (state === 'traced' || state === 'sampled') {
    await until(async () => (await status()).accumulated_samples >= 1, 'a first traced frame');
    if (state === 'traced') await assertSecondFrameHeld(status, name);
    else await new Promise((resolve) => setTimeout(resolve, 1000));
  } else await compileLogged(call);
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'SavedBeforeTheStop' } });
  await call('zerel_scene_save');
  if (state === 'driver') await new Promise((resolve) => setTimeout(resolve, kIntoTheDriversCompileMs));

  const began = Date.now();
  if (stop === 'stdin') child.stdin.end();
  else if (stop === 'editor.close') raw('zerel_editor_close', { discard_unsaved: true }).catch(() => {});
  else child.kill(stop);
  const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
  const end = await exited;
  clearTimeout(timer);
  const ms = Date.now() - began;
  console.log(`${state}, ${stop}: ended after ${ms} ms, ${JSON.stringify(end)}`);
  assert.deepEqual(end, { code: 0, signal: null }, `${state}, ${stop}`);
  assert.ok(ms < kStopLimitMs, `${state}, ${stop}: ${ms} ms`);
  assert.deepEqual(sessionFiles(path.join(root, `run-${name}`)), [], `${state}, ${stop}: session files`);
  const last = JSON.parse(fs.readFileSync(profile, 'utf8'));
  assert.equal(last.running, false, `${state}, ${stop}: the final profile document`);
  const scenes = fs.readdirSync(path.join(folder, 'Scenes')).filter((file) => file.endsWith('.zerel'));
  assert.ok(scenes.some((file) => fs.readFileSync(path.join(folder, 'Scenes', file), 'utf8').includes('SavedBeforeTheStop')),
    `${state}, ${stop}: the saved scene`);
}

async function headlessStopsDuringTheCompile() {
  for (const stop of stops) await stopHeadless(stop, 'compile');
}

async function headlessStopsDuringTheDriversCompile() {
  for (const stop of stops) await stopHeadless(stop, 'driver');
}

async function headlessStopsDuringTracedFrames() {
  for (const stop of stops) await stopHeadless(stop, 'traced');
  // The caches the held frames' compile filled make these quick to reach.
  for (const stop of ['SIGTERM', 'editor.close']) await stopHeadless(stop, 'sampled');
}

// The window on a cold cache, stopped by `signal` right after the endpoint answered a first call: with
// `edit` an object made over MCP holds the close for the prompt; without, the window ends.
async function stopWindowEarly(signal, edit) {
  const name = `window-${signal}-${edit ? 'edited' : 'clean'}`;
  const project = initProject(cli, path.join(root, name));
  const at = await startWindowEditor({ editor, root: path.join(root, `${name}-root`), args: ['--project', project],
    name: 'zerel-stop-test', env: { ...emptyCaches(name), ZEREL_COMPILE_DELAY_MS: '60000' } });
  clients.push(at.client);
  try {
    if (edit) await at.call('zerel_object_create', { object: { primitive: 'Cube', name: 'Unsaved' } });
    else await at.call('zerel_get_status');
    const began = Date.now();
    at.window.kill(signal);
    if (edit) {
      // The close waits for the answer (the prompt is up once the window paints), past the bound of a
      // stop that may end unasked.
      await new Promise((resolve) => setTimeout(resolve, 5000));
      assert.equal((await at.call('zerel_get_status')).dirty, true);
      const asked = await capture(at.client, { scope: 'window', settle_frames: 3 });
      fs.writeFileSync(path.join(artifacts, `stop-${signal}-unsaved-prompt.png`), asked.png);
      assert.equal(at.window.exitCode, null, `${name}: the unsaved edit holds the close`);
      assert.equal(at.window.signalCode, null, `${name}: not ended by the signal`);
      await at.call('zerel_editor_close', { discard_unsaved: true }).catch(() => {});
    }
    const timer = setTimeout(() => at.window.kill('SIGKILL'), 60000);
    await at.exited;
    clearTimeout(timer);
    const ms = Date.now() - began;
    console.log(`${name}: ended after ${ms} ms, code ${at.window.exitCode}, signal ${at.window.signalCode}`);
    assert.equal(at.window.exitCode, 0, name);
    if (!edit) assert.ok(ms < kStopLimitMs, `${name}: ${ms} ms`);
    assert.deepEqual(sessionFiles(path.join(root, `${name}-root`, 'run')), [], `${name}: session files`);
  } finally {
    await at.close();
  }
}

async function windowStopsBeforeItsFirstPaint() {
  if (!process.env.DISPLAY) return console.log('SKIP: needs a display');
  for (const signal of ['SIGTERM', 'SIGINT']) {
    await stopWindowEarly(signal, false);
    await stopWindowEarly(signal, true);
  }
}

// The window with nothing unsaved, stopped by `stop` in `state`: it ends as a headless run does.
async function stopWindowAtWork(stop, state) {
  const name = `window-${state}-${stop.replace('.', '-')}`;
  const project = initProject(cli, path.join(root, name));
  const at = await startWindowEditor({ editor, root: path.join(root, `${name}-root`), args: ['--project', project],
    name: 'zerel-stop-test', env: stateEnv[state](name) });
  clients.push(at.client);
  try {
    if ((await at.call('zerel_get_status')).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device');
    await at.call('zerel_render_set', { mode: 'PathTrace', render_scale: 0.5 });
    const status = () => at.call('zerel_get_status');
    if (state === 'traced') {
      await until(async () => (await status()).accumulated_samples >= 1, 'a first traced frame');
      await assertSecondFrameHeld(status, name);
    } else await compileLogged(at.call);
    if (state === 'driver') await new Promise((resolve) => setTimeout(resolve, kIntoTheDriversCompileMs));
    const began = Date.now();
    if (stop === 'editor.close') at.call('zerel_editor_close', { discard_unsaved: true }).catch(() => {});
    else at.window.kill(stop);
    const timer = setTimeout(() => at.window.kill('SIGKILL'), 60000);
    await at.exited;
    clearTimeout(timer);
    const ms = Date.now() - began;
    console.log(`${name}: ended after ${ms} ms, code ${at.window.exitCode}, signal ${at.window.signalCode}`);
    assert.equal(at.window.exitCode, 0, name);
    assert.ok(ms < kStopLimitMs, `${name}: ${ms} ms`);
    assert.deepEqual(sessionFiles(path.join(root, `${name}-root`, 'run')), [], `${name}: session files`);
  } finally {
    await at.close();
  }
}

async function windowStopsDuringTheCompileAndTracedFrames() {
  if (!process.env.DISPLAY) return console.log('SKIP: needs a display');
  for (const state of ['compile', 'driver', 'traced'])
    for (const stop of ['SIGTERM', 'SIGINT', 'editor.close']) await stopWindowAtWork(stop, state);
}

// A stop before the editor serves ends it at once, and still leaves the profile output's final document:
// running false and the instant it stopped. SIGTERM comes 0.1 to 0.4 s after the start, before the first
// answer, ten times.
// Whether the process's main thread blocks SIGTERM, as the editor does to take it on its own thread.
function takesStopSignals(pid) {
  try {
    const blocked = /SigBlk:\s*([0-9a-f]+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return blocked !== null && (BigInt(`0x${blocked[1]}`) & (1n << 14n)) !== 0n;
  } catch {
    return false;
  }
}

async function earlyStopsLeaveTheFinalProfile() {
  const folder = initProject(cli, path.join(root, 'early'), '--empty');
  let checked = 0;
  for (let i = 0; i < 10; i++) {
    const profile = path.join(root, `early-${i}.json`);
    const child = spawn(editor, ['--headless', '--no-mcp', '--project', folder, '--profile-output', profile],
      { stdio: 'ignore', env: { ...process.env, XDG_CONFIG_HOME: path.join(root, 'config'),
                                XDG_RUNTIME_DIR: root } });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    // From the moment the editor takes stop signals: before that (a busy machine still loading its
    // libraries) SIGTERM's default action is all any program gets.
    await until(async () => takesStopSignals(child.pid), 'the stop signals taken', 5);
    await new Promise((resolve) => setTimeout(resolve, 30 * i));
    child.kill('SIGTERM');
    const { code, signal } = await exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, `stop ${i}`);
    if (!fs.existsSync(profile)) continue;  // stopped before the profile output started
    const document = JSON.parse(fs.readFileSync(profile, 'utf8'));
    assert.equal(document.running, false, `stop ${i}: ${JSON.stringify(document).slice(0, 300)}`);
    assert.ok(document.stopped_at_unix_ms > 0, `stop ${i}: no stopped_at_unix_ms`);
    checked++;
  }
  assert.ok(checked > 0, 'every stop came before the profile output started');
}

// The processes whose command line holds `text`, with their parent's pid.
function processesHolding(text) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (args.some((arg) => arg.includes(text)) && !stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z'))
        found.push({ pid: Number(pid), parent, args });
    } catch { /* ended while we looked */ }
  }
  return found;
}

// Whether a process found by processesHolding still runs (a zombie has ended).
const alive = ({ pid }) => {
  try { return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z'); } catch { return false; }
};

// A script build (cargo held by a build script that sleeps) and a project generator that never returns (its
// child spins) end with the editor on every road that stops it, rather than running on without it; and
// with zerel_cli stopped by a signal in the same work.
async function stopsEndTheBuildAndTheGeneratorRun() {
  if (spawnSync('cargo', ['--version']).status !== 0) return console.log('SKIP: no cargo on PATH');
  const config = path.join(root, 'config-children');
  for (const stop of stops) {
    const folder = initProject(cli, path.join(root, `children-${stop.replace('.', '-')}`), '--rust');
    const env = { ...process.env, XDG_CONFIG_HOME: config, CARGO_NET_OFFLINE: 'true' };
    assert.equal(spawnSync(cli, ['new-generator', folder, 'spin'], { env }).status, 0);
    const source = path.join(folder, 'RustScripts', 'src', 'spin.rs');
    fs.writeFileSync(source, fs.readFileSync(source, 'utf8').replace('Generated::new());',
      'Generated::new());\n        if p.int("count") > 1 { loop { std::hint::spin_loop(); } }'));
    const built = spawnSync(cli, ['build-rust', folder], { env, encoding: 'utf8' });
    assert.equal(built.status, 0, built.stderr);
    const { client, call, raw } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
      name: 'zerel-stop-children', config });
    clients.push(client);
    const child = client.transport._process;
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

    await call('zerel_generator_set', { op: 'project.spin', params: { count: 2 } });
    const [generator] = await until(() => {
      const running = processesHolding('--generate').filter((entry) => entry.parent === child.pid);
      return running.length > 0 && running;
    }, 'the generator child');
    fs.writeFileSync(path.join(folder, 'RustScripts', 'build.rs'),
      'fn main() { std::thread::sleep(std::time::Duration::from_secs(600)); }\n');
    await call('zerel_script_build', { language: 'rust' });
    const [buildScript] = await until(() => {
      const running = processesHolding(path.join(folder, '.zerel')).filter((entry) => entry.args[0].includes('build-script'));
      return running.length > 0 && running;
    }, 'the build script');
    const cargo = processesHolding(path.join(folder, 'RustScripts', 'Cargo.toml'));
    assert.ok(cargo.length > 0, 'cargo is not running');

    if (stop === 'stdin') child.stdin.end();
    else if (stop === 'editor.close') raw('zerel_editor_close', { discard_unsaved: true }).catch(() => {});
    else child.kill(stop);
    assert.deepEqual(await exited, { code: 0, signal: null }, stop);
    const giveUp = Date.now() + kStopLimitMs;
    while (Date.now() < giveUp && [generator, buildScript, ...cargo].some(alive))
      await new Promise((resolve) => setTimeout(resolve, 100));
    const left = [generator, buildScript, ...cargo].filter(alive);
    for (const { pid } of left) process.kill(pid, 'SIGKILL');
    assert.deepEqual(left.map(({ args }) => args.join(' ')), [], `${stop}: running without the editor`);
  }
  // zerel_cli stopped by a signal, as Ctrl+C stops it, in its generator run and in its build.
  const folder = path.join(root, 'children-stdin');
  fs.copyFileSync(path.join(folder, 'Scenes', 'first_person.zerel'), path.join(folder, 'Scenes', 'placed.zerel'));
  for (const stop of ['SIGINT', 'SIGTERM']) {
    for (const [args, text, isChild] of [
      [['place-generator', folder, 'Scenes/placed.zerel', 'project.spin', '--params', '{"count":2}'], '--request',
        (entry, cliPid) => entry.parent === cliPid],
      [['build-rust', folder], folder, (entry) => entry.args[0].includes('build-script')],
    ]) {
      fs.writeFileSync(path.join(folder, 'RustScripts', 'build.rs'),
        `fn main() { std::thread::sleep(std::time::Duration::from_secs(600)); } // ${stop}\n`);
      const run = spawn(cli, args, { env: { ...process.env, XDG_CONFIG_HOME: config, CARGO_NET_OFFLINE: 'true' }, stdio: 'ignore' });
      const exited = new Promise((resolve) => run.once('exit', (code, signal) => resolve({ code, signal })));
      const [working] = await until(() => {
        const running = processesHolding(text).filter((entry) => isChild(entry, run.pid));
        return running.length > 0 && running;
      }, `zerel_cli ${args[0]}: its child`);
      const children = [working, ...processesHolding(path.join(folder, 'RustScripts', 'Cargo.toml'))];
      run.kill(stop);
      assert.deepEqual(await exited, { code: null, signal: stop }, `zerel_cli ${args[0]}, ${stop}`);
      const giveUp = Date.now() + kStopLimitMs;
      while (Date.now() < giveUp && children.some(alive)) await new Promise((resolve) => setTimeout(resolve, 100));
      const left = children.filter(alive);
      for (const { pid } of left) process.kill(pid, 'SIGKILL');
      assert.deepEqual(left.map(({ args: line }) => line.join(' ')), [], `zerel_cli ${args[0]}, ${stop}: running on`);
    }
  }
}

const parts = { earlyStopsLeaveTheFinalProfile, stopsEndTheBuildAndTheGeneratorRun, headlessStopsDuringTheCompile, headlessStopsDuringTheDriversCompile, headlessStopsDuringTracedFrames,
  windowStopsBeforeItsFirstPaint, windowStopsDuringTheCompileAndTracedFrames };
await runParts(parts, { clients, root, passed: 'PASS: every stop ends the editor in time, its saves done' });
