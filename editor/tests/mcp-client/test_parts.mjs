// What every MCP client test script shares: the SDK client, with a clear message when it is not
// installed, and its parts: all of them in order, or the one ZEREL_MCP_PART names, so that ctest can
// run the parts of one script side by side.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export let Client, StdioClientTransport;
try {
  const { Client: SdkClient } = await import('@modelcontextprotocol/sdk/client/index.js');
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
  // The SDK gives up on a request after 60 s; a capture on a loaded CPU renderer can take longer, and
  // the test's own ctest limit already bounds the wait.
  Client = class extends SdkClient {
    request(request, resultSchema, options) {
      return super.request(request, resultSchema, { timeout: 15 * 60 * 1000, ...options });
    }
  };
} catch (error) {
  console.error('The MCP SDK is not installed; run scripts/install-deps.sh (npm install in editor/tests/mcp-client).');
  process.exit(1);
}

// The tests' pipeline cache, which the warm-up fixture (warm_pipeline_cache.mjs) fills once before them.
// Each script's editors start from a private copy of it: what other tests compile meanwhile changes
// neither their start nor their background work, and nothing they write reaches another test.
export const sharedPipelineCache = process.env.ZEREL_PIPELINE_CACHE_DIR || undefined;
if (sharedPipelineCache && !process.env.ZEREL_WARMS_PIPELINE_CACHE) {
  const own = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-test-pipelines-'));
  copyCacheFolder(sharedPipelineCache, own);
  process.env.ZEREL_PIPELINE_CACHE_DIR = own;
  process.env.MESA_SHADER_CACHE_DIR = path.join(own, 'mesa');
  process.on('exit', () => fs.rmSync(own, { recursive: true, force: true }));
}

// Copies what `from` holds into `to`. Entries that go away or cannot be read while another process writes
// the cache are left out: a missing entry is compiled again.
function copyCacheFolder(from, to) {
  let names;
  try {
    names = fs.readdirSync(from, { withFileTypes: true });
  } catch {
    return;
  }
  fs.mkdirSync(to, { recursive: true });
  for (const entry of names) {
    const source = path.join(from, entry.name);
    try {
      if (entry.isDirectory()) copyCacheFolder(source, path.join(to, entry.name));
      else if (entry.isFile()) fs.copyFileSync(source, path.join(to, entry.name));
    } catch {}
  }
}

// `folder`, made as a cache folder holding the compiled SPIR-V of this test's pipeline cache (its .spv
// entries; not its warm-up marks, nor anything of the driver's): for a test of a cold driver compile,
// which would otherwise first spend seconds of CPU optimising every shader's words again.
export function cacheWithSharedWords(folder) {
  const words = sharedPipelineCache && path.join(process.env.ZEREL_PIPELINE_CACHE_DIR, 'spirv');
  const into = path.join(folder, 'spirv');
  fs.mkdirSync(into, { recursive: true });
  if (words && fs.existsSync(words))
    for (const file of fs.readdirSync(words).filter((name) => name.endsWith('.spv')))
      fs.copyFileSync(path.join(words, file), path.join(into, file));
  return folder;
}

export function selectedParts(parts) {
  const only = process.env.ZEREL_MCP_PART;
  if (!only) return Object.entries(parts);
  assert.ok(only in parts, `no part named ${only}: ${Object.keys(parts).join(', ')}`);
  return [[only, parts[only]]];
}

// What a script is given and works in: zerel_editor and zerel_cli from its first two arguments (the
// test fails when either is missing), a fresh temporary `root` named from `prefix`, and the build's
// test-artifacts folder for the pictures it keeps.
export function scriptPaths(prefix) {
  const editor = path.resolve(process.argv[2] ?? '');
  const cli = path.resolve(process.argv[3] ?? '');
  assert.ok(fs.existsSync(editor), `zerel_editor not found at ${editor}`);
  assert.ok(fs.existsSync(cli), `zerel_cli not found at ${cli}`);
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const artifacts = path.join(path.dirname(editor), '..', 'test-artifacts');
  fs.mkdirSync(artifacts, { recursive: true });
  return { editor, cli, root, artifacts };
}

// A project made by `zerel_cli init` in `folder`; the test fails when the tool does.
export function initProject(cli, folder, ...initArgs) {
  const run = spawnSync(cli, ['init', folder, ...initArgs], { encoding: 'utf8' });
  assert.equal(run.status, 0, `zerel_cli init: ${run.stderr}${run.stdout}`);
  return folder;
}

// Puts the gameplay library `library` in `folder`'s Rust place and records it as trusted in the per-user
// folder under `config` (the XDG_CONFIG_HOME the editor gets).
export function installTrustedGame(folder, library, config) {
  const placed = path.join(folder, '.zerel', 'rust', 'libzerel_gameplay.so');
  fs.mkdirSync(path.dirname(placed), { recursive: true });
  fs.copyFileSync(library, placed);
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  const hash = crypto.createHash('sha256').update(fs.readFileSync(placed)).digest('hex');
  fs.appendFileSync(path.join(config, 'zerel', 'trusted-libraries'), `${hash} ${placed}\n`);
}

// Runs the selected parts in order and says `passed` at the end; a failure sets the exit code. The
// clients are closed and `root` removed either way.
export async function runParts(parts, { clients, root, passed }) {
  try {
    for (const [name, part] of selectedParts(parts)) {
      console.log(`part: ${name}`);
      await part();
    }
    console.log(passed);
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    for (const client of clients) await client.close().catch(() => {});
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// How long a wait goes on before it counts as a hang: a loaded machine may take minutes where a quiet
// one takes a second. Shorter than the tests' ctest limit, so that the failure names what it awaited.
export const hangLimitMs = 10 * 60 * 1000;

// Waits until `check` holds, saying now and then what it waits for; fails naming it after `hangLimitMs`.
export async function until(check, what, pauseMs = 100) {
  const giveUp = Date.now() + hangLimitMs;
  for (let attempt = 0; ; attempt++) {
    const value = await check();
    if (value) return value;
    if (Date.now() > giveUp) throw new Error(`gave up after ${hangLimitMs / 60000} minutes waiting for ${what}`);
    if (attempt % 100 === 99) console.log(`still waiting: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, pauseMs));
  }
}

// Textures stream in over the first frames, on a loaded machine for seconds: a picture that later ones are
// compared with waits until every texture the scene names has arrived. `status` is get_status's answer.
export async function texturesArrived(status, what = 'the textures') {
  await until(async () => {
    const { assets } = (await status()).render;
    return assets.loads > 0 && assets.textures_pending === 0;
  }, what);
}

// Ends the editor's standard input and waits until it exits on its own. The SDK's close() sends
// SIGTERM after 2 s and SIGKILL after 4 s, which a loaded machine's orderly shutdown can outlast.
export async function endInput(client) {
  const child = client.transport?._process;  // the SDK keeps its child process private
  if (!child) return;
  const closed = new Promise((resolve) => child.once('close', resolve));
  child.stdin.end();
  await closed;
}

// The one error a CPU renderer always logs; the tests run on one.
const kCpuAdapter = 'A CPU software adapter was selected.';

// Fails when the editor logged an error (every error toast has its Console line) that the test did
// not expect: a screenshot kept with one shows a fault, not the feature.
export async function assertNoUnexpectedErrors(client, expected = []) {
  const answer = await client.callTool({ name: 'zerel_logs_get', arguments: { errors_only: true, limit: 300 } });
  assert.equal(answer.isError, false, JSON.stringify(answer));
  const errors = answer.structuredContent.logs.map((entry) => entry.message)
    .filter((message) => ![kCpuAdapter, ...expected].some((allowed) => message.startsWith(allowed)));
  assert.deepEqual(errors, [], 'errors nobody expected');
}


// A headless editor on `folder` serving standard input, with its runtime folder under `root`: the client,
// `raw` (the call's whole result), `call` (its structured answer; an error answer fails the test),
// `status` and `stderr()` (what it wrote there so far, kept only with `keepStderr`). `env` adds to the
// environment; `cpus` (a `taskset -c` list) is the affinity mask it runs under. Nothing is asked of the
// editor here, so a part can make the very first call itself.
export async function startHeadlessEditor({ editor, root, folder, size, args = [], config, name, env = {},
  keepStderr = false, cpus }) {
  const runtime = path.join(root, `run-${path.basename(folder)}`);
  fs.mkdirSync(runtime, { recursive: true });
  const editorArgs = ['--headless', '--mcp-stdio', '--project', folder, '--size', size, ...args];
  const transport = new StdioClientTransport({
    command: cpus ? 'taskset' : editor,
    args: cpus ? ['-c', cpus, editor, ...editorArgs] : editorArgs,
    env: { ...process.env, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: config ?? path.join(root, 'config'), ...env },
    stderr: keepStderr ? 'pipe' : 'ignore',
  });
  let written = '';
  transport.stderr?.on('data', (chunk) => { written += chunk.toString(); });
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(transport);
  const raw = (tool, toolArgs = {}) => client.callTool({ name: tool, arguments: toolArgs });
  const call = async (tool, toolArgs = {}) => {
    const result = await raw(tool, toolArgs);
    assert.equal(result.isError, false, `${tool}: ${JSON.stringify(result).slice(0, 400)}`);
    return result.structuredContent;
  };
  return { client, raw, call, status: () => call('zerel_get_status'), stderr: () => written };
}

// Waits until the editor at `raw` has switched to `folder`. A status call in flight while the switch
// moves the endpoint to the new project is answered with the time-out text instead of a status (a known
// fault of the switch, not what these tests look at); the wait asks again.
export async function switchedTo({ raw }, folder, what) {
  const project = fs.realpathSync(folder);
  await until(async () => {
    const answer = await raw('zerel_get_status');
    if (answer.isError) {
      assert.match(JSON.stringify(answer.content), /Editor request timed out or the editor closed/);
      return false;
    }
    return answer.structuredContent.project === project;
  }, what);
}

// A steady fountain of large, bright, long-lived particles in `folder`'s Effects/fountain.zerelfx: plainly
// visible in any frame.
export function writeFountain(folder) {
  const defaults = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'data', 'default_effect.zerelfx');
  const effect = JSON.parse(fs.readFileSync(defaults, 'utf8'));
  Object.assign(effect.emitters[0], {
    capacity: 256, burst: 0, rate: 60.0, duration: null, lifetime: [4.0, 4.0], radius: 0.3,
    velocity: [0.0, 0.3, 0.0], velocity_spread: [0.2, 0.1, 0.2], size: [0.5, 0.5],
    color_start: [6.0, 6.0, 1.0, 1.0], color_end: [6.0, 6.0, 1.0, 1.0],
  });
  fs.mkdirSync(path.join(folder, 'Effects'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Effects', 'fountain.zerelfx'), JSON.stringify(effect, null, 2));
}

// The window editor on `project` under the display this script runs in, with its runtime folder under
// `root`, and the SDK client reaching it through the stdio bridge: `window` (the child), `exited`, `client`
// and `call` (the structured answer; an error answer fails the test). `close()` ends both, killing the window
// if it is still there. `env` adds to the window's environment.
export async function startWindowEditor({ editor, root, args, name, env: extra = {} }) {
  const registry = path.join(root, 'run');
  fs.mkdirSync(registry, { recursive: true });
  const env = { ...process.env, XDG_RUNTIME_DIR: registry, XDG_CONFIG_HOME: path.join(root, 'config') };
  const window = spawn(editor, args, { env: { ...env, ...extra }, stdio: 'ignore' });
  const exited = new Promise((resolve) => window.on('exit', resolve));
  const editorAt = { window, exited, client: undefined };
  editorAt.close = async () => {
    await editorAt.client?.close().catch(() => {});
    if (window.exitCode === null && window.signalCode === null) window.kill('SIGKILL');
    await exited;
  };
  try {
    await until(() => fs.readdirSync(registry).some((file) => /^zerel-mcp-\d+-\w{6}\.json$/.test(file)),
      'the window editor\'s session file');
    editorAt.client = new Client({ name, version: '1.0.0' });
    await editorAt.client.connect(new StdioClientTransport({
      command: editor, args: ['--mcp-stdio', '--registry', registry], env, stderr: 'ignore' }));
  } catch (error) {
    await editorAt.close();
    throw error;
  }
  editorAt.call = async (tool, toolArgs = {}) => {
    const result = await editorAt.client.callTool({ name: tool, arguments: toolArgs });
    assert.equal(result.isError, false, `${tool}: ${JSON.stringify(result).slice(0, 400)}`);
    return result.structuredContent;
  };
  return editorAt;
}

// Polls `status` until the editor has settled: `ready` holds (the first frame is drawn, or the traced view
// has converged) and no worker frame and no UI pass came for a while (`ui_fps` counts the passes of the
// last second; a status query asks for none itself). It gives up when no frame or sample came for
// `stallSeconds` (a hang), not after a fixed time: a converging view takes as long as the machine lets it.
export const drawn = (status) => status.backend !== 'Vulkan' || status.rendered_frames > 0;
export const converged = (status) => status.backend !== 'Vulkan' || status.accumulated_samples >= 4096;

export async function settledStatus(status, ready, stallSeconds = 600) {
  let last = await status();
  for (let progress = Date.now(); Date.now() - progress < stallSeconds * 1000; ) {
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const now = await status();
    if (ready(now) && now.rendered_frames === last.rendered_frames && now.ui_fps === 0) return now;
    if (now.rendered_frames !== last.rendered_frames || now.accumulated_samples !== last.accumulated_samples)
      progress = Date.now();
    last = now;
  }
  throw new Error(`the editor never settled (no frame for ${stallSeconds} s): ${JSON.stringify(last).slice(0, 400)}`);
}

// After settling, a stretch with nobody talking to the editor adds no worker frame and no UI pass. The
// status after the stretch is answered by the logic pass alone: no UI pass ran for it.
export async function assertIdle(status, what, ready = drawn) {
  const before = await settledStatus(status, ready);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const after = await status();
  assert.equal(after.rendered_frames, before.rendered_frames, `${what}: worker frames while idle`);
  assert.equal(after.ui_fps, 0, `${what}: UI passes while idle or for the status request`);
  return after;
}

// A project folder `root/name` with no scripts to build, whose Play runs the fixture game library that the
// session loads at its start (`--scripts rust`), and a configuration folder that trusts the library.
export function fixtureGameFolder(root, name, fixtureGame) {
  const folder = path.join(root, name);
  fs.mkdirSync(path.join(folder, 'Scenes'), { recursive: true });
  const library = path.join(folder, '.zerel', 'rust', 'libzerel_gameplay.so');
  fs.mkdirSync(path.dirname(library), { recursive: true });
  fs.copyFileSync(fixtureGame, library);
  const config = path.join(root, `config-${name}`);
  fs.mkdirSync(path.join(config, 'zerel'), { recursive: true });
  const hash = crypto.createHash('sha256').update(fs.readFileSync(library)).digest('hex');
  fs.writeFileSync(path.join(config, 'zerel', 'trusted-libraries'), `${hash} ${library}\n`);
  return { folder, config };
}
