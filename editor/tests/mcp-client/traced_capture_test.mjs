// Captures of a path-traced view on a slow device, in the running headless editor on lavapipe, driven
// by the official MCP SDK client. ZEREL_TRACE_BAND_DELAY_MS makes every band of a traced frame count as
// finished no sooner than that, so a traced frame takes many seconds whatever the machine: a plain
// capture after a camera move (the moved view in raster, ahead of its first sample), one asking for a
// sample, a capture asking for samples out of reach and the capture right after switching back to
// raster are each answered (before their deadline), with the picture of the view asked for, the mode
// it holds and the samples it holds. Captures asked while lavapipe compiles the path tracer at its
// first use (an empty Mesa shader cache) and in quick switches of the mode are answered within their
// bound, each saying the mode its viewport holds and whether it is the view asked for. Pictures go to
// build/test-artifacts.
// While the path tracer compiles (ZEREL_COMPILE_DELAY_MS makes each pipeline's compile take seconds
// more), the editor keeps answering, draws the moved view in raster and says it is compiling; then the
// traced samples arrive. An editor with a cache folder of its own keeps lavapipe's compiled shaders there.
// Usage: node traced_capture_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { capture, meanDifference } from './capture_pixels.mjs';
import { cacheWithSharedWords, endInput, initProject, runParts, startHeadlessEditor, startWindowEditor, texturesArrived, until, scriptPaths }
  from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-traced-capture-');
const clients = [];
const keep = (name, shot) => fs.writeFileSync(path.join(artifacts, name), shot.png);

async function slowTracingEditor(name, env = { ZEREL_TRACE_BAND_DELAY_MS: '250' }) {
  const folder = initProject(cli, path.join(root, name));
  // A small trace (half the minimum window's viewport) keeps the device's own share of a frame small,
  // so the delay sets how long a traced frame takes on a quiet machine and on a busy one.
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1000x680', name: 'zerel-traced-capture-test',
    env });
  clients.push(editorAt.client);
  return { ...editorAt, vulkan: (await editorAt.status()).backend === 'Vulkan' };
}

// The request's deadline is 30 s; a capture is answered 2 s before it at the latest, so that its answer
// arrives in time.
const kBoundMs = 29500;

// What every answer says of its picture: the mode the viewport holds and whether it is of the view asked
// for; a raster stand-in holds no traced samples, and a view as asked is in the mode asked.
function assertSaysWhatItHolds(answer, askedMode) {
  const text = JSON.stringify({ ...answer, image: undefined });
  assert.ok(['asked', 'earlier'].includes(answer.view), text);
  // A kept picture whose frame the editor no longer knows says only that it is earlier.
  if (answer.mode === undefined) return assert.equal(answer.view, 'earlier', text);
  assert.ok(['Raster', 'PathTrace'].includes(answer.mode), text);
  if (answer.view === 'asked') assert.equal(answer.mode, askedMode, text);
  if (answer.mode === 'PathTrace') assert.ok(answer.accumulated_samples >= 1, text);
  else assert.ok(!(answer.accumulated_samples > 0), text);
}

// A capture that must be answered (not time out) within its bound, however busy the device is.
async function boundedCapture(client, args, askedMode) {
  const started = Date.now();
  const shot = await capture(client, args);
  const took = Date.now() - started;
  assert.ok(took < kBoundMs, `answered after ${took} ms: ${JSON.stringify(args)}`);
  assertSaysWhatItHolds(shot.answer, askedMode);
  return { ...shot, took };
}

// The traced view as asked, with at least `min_samples`: a loaded machine may not trace them within one
// capture's bound, whose answer then says it holds an earlier picture; the capture is asked again.
async function tracedCapture(client, args) {
  return until(async () => {
    const shot = await boundedCapture(client, { scope: 'viewport', ...args }, 'PathTrace');
    if (shot.answer.view === 'asked') return shot;
    assert.ok(shot.answer.bounded, `an earlier picture before the bound: ${JSON.stringify(shot.answer)}`);
    console.log(`the traced view was not ready within the capture's bound: ${JSON.stringify(shot.answer)}`);
    return false;
  }, `the traced view with ${args.min_samples} samples`, 0);
}

// Each kind of capture on a device where a traced frame takes seconds.
const pose = (yaw) => ({ target: [0, 0.5, 0], distance: 8, pitch: 0.35, yaw });

async function capturesOfEachKindOnASlowDevice() {
  // A first sample of 50 ms counts as slow: a fast machine's quiet cores trace eight samples of this view
  // in less than the 400 ms that make a device slow.
  const { client, call, status, vulkan } =
    await slowTracingEditor('slow', { ZEREL_TRACE_BAND_DELAY_MS: '250', ZEREL_SLOW_SAMPLE_MS: '50' });
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  // The pictures compared below are drawn seconds apart: textures still arriving would tell them apart.
  await texturesArrived(status);
  await call('zerel_camera_set', pose(0.6));
  // Eight samples a frame take the device over 50 ms even on quiet cores (the test delay holds bands, it
  // is not the device's time): a slow device, whose moved camera is drawn in raster first.
  await call('zerel_render_set', { render_scale: 0.5, samples_per_frame: 8 });
  const raster = await capture(client, { scope: 'viewport', settle_frames: 2 });
  keep('traced-capture-raster.png', raster);
  assert.equal(raster.answer.bounded, false);
  assert.equal(raster.answer.accumulated_samples, undefined, 'a raster picture holds no samples');
  assert.deepEqual([raster.answer.mode, raster.answer.view], ['Raster', 'asked']);

  await call('zerel_render_set', { mode: 'PathTrace' });
  await until(async () => (await status()).accumulated_samples > 0, 'a first traced frame');
  const traced = await capture(client, { scope: 'viewport' });
  keep('traced-capture-first.png', traced);
  assert.ok(traced.answer.accumulated_samples >= 1, JSON.stringify(traced.answer));
  assert.equal(traced.answer.bounded, false);
  assert.deepEqual([traced.answer.mode, traced.answer.view], ['PathTrace', 'asked']);
  assert.ok(meanDifference(raster.decoded, traced.decoded) > 2, 'the traced picture differs from raster');

  // A plain capture right after a camera move: the moved view, drawn in raster while its first sample
  // traces on this slow device; a capture asking for a sample then shows it traced.
  await call('zerel_camera_set', pose(1.4));
  const first = await capture(client, { scope: 'viewport' });
  keep('traced-capture-moved-first.png', first);
  assert.equal(first.answer.bounded, false, JSON.stringify(first.answer));
  assert.deepEqual([first.answer.mode, first.answer.view, first.answer.accumulated_samples],
    ['Raster', 'asked', 0], 'a raster picture of the moved view, and it says so');
  assert.ok(meanDifference(raster.decoded, first.decoded) > 2, 'not the raster picture of the view before');
  const moved = await capture(client, { scope: 'viewport', min_samples: 1 });
  keep('traced-capture-moved.png', moved);
  assert.ok(moved.answer.accumulated_samples >= 1, JSON.stringify(moved.answer));
  assert.equal(moved.answer.bounded, false, 'the moved view was traced in time');
  assert.deepEqual([moved.answer.mode, moved.answer.view], ['PathTrace', 'asked'], 'and says so');
  assert.ok(meanDifference(traced.decoded, moved.decoded) > 2, 'the picture shows the moved view');

  // Samples out of reach: taken at its bound, and the answer says so and what it holds.
  const bounded = await capture(client, { scope: 'viewport', min_samples: 65536 });
  keep('traced-capture-bounded.png', bounded);
  assert.equal(bounded.answer.bounded, true, JSON.stringify(bounded.answer));
  assert.ok(bounded.answer.accumulated_samples >= 1 && bounded.answer.accumulated_samples < 65536);
  assert.deepEqual([bounded.answer.mode, bounded.answer.view], ['PathTrace', 'asked'], 'fewer samples, same view');

  // Back to raster: the first capture is a raster picture of the moved view, as a settled one is.
  await call('zerel_render_set', { mode: 'Raster' });
  const after = await capture(client, { scope: 'viewport' });
  keep('traced-capture-raster-after.png', after);
  assert.equal(after.answer.accumulated_samples, undefined, JSON.stringify(after.answer));
  assert.equal(after.answer.bounded, false);
  assert.deepEqual([after.answer.mode, after.answer.view], ['Raster', 'asked']);
  const settled = await capture(client, { scope: 'viewport', settle_frames: 2 });
  assert.ok(meanDifference(after.decoded, settled.decoded) < 0.5, 'the first capture after the switch is raster');
  assert.ok(meanDifference(moved.decoded, after.decoded) > 2, 'and not the traced picture');
  assert.ok(meanDifference(first.decoded, settled.decoded) < 0.5, 'the moved view was first drawn in raster');
}

// Reddish pixels: the paving painted red shows as many of them, in either mode.
const reddish = ({ pixels }) => {
  let count = 0;
  for (let i = 0; i < pixels.length; i += 4) count += pixels[i] > pixels[i + 1] + 60 && pixels[i] > pixels[i + 2] + 60;
  return count;
};

// An edit in Path trace on a slow device shows as a camera move does: the capture right after it is a
// raster picture of the edited scene, asked for and holding no samples, drawn ahead of the edited
// scene's first traced frame; the traced frame that follows shows the edit too. An edit that changes
// nothing drawn (a rename) keeps the samples traced before it.
async function editShownInRasterAheadOfItsSample() {
  const { client, call, status, vulkan } = await slowTracingEditor('edit', {});
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await editShownAheadOfItsSample(client, call, status, 'traced-capture-edit');
}

// The same in the window on a CPU device, under the virtual display this part runs in: the window shows
// the raster picture of the edit before the traced frame after it starts, which waits for the window to
// say so; the traced samples of the edit still follow.
async function editShownInTheWindowAheadOfItsSample() {
  const folder = initProject(cli, path.join(root, 'window-edit'));
  const at = await startWindowEditor({ editor, root: path.join(root, 'window-edit-root'), args: ['--project', folder],
    name: 'zerel-traced-window-test' });
  clients.push(at.client);
  try {
    const status = () => at.call('zerel_get_status');
    if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, the window draws no frames');
    await editShownAheadOfItsSample(at.client, at.call, status, 'traced-window-edit');
  } finally {
    await at.close();
  }
}

async function editShownAheadOfItsSample(client, call, status, name) {
  await texturesArrived(status);
  await call('zerel_camera_set', pose(0.6));
  // Thirty-two samples a frame make the device's own sample slow (over 0.4 s) on a quiet machine of many
  // cores too, where the editor draws a raster picture ahead of it.
  await call('zerel_render_set', { render_scale: 0.5, samples_per_frame: 32, mode: 'PathTrace' });
  const traced = await tracedCapture(client, { min_samples: 32 });
  const { items } = await call('zerel_object_list', { limit: 500 });
  const paving = items.find((item) => item.name === 'Courtyard paving');
  assert.ok(paving, 'the start scene has its paving');

  await call('zerel_object_update', { id: paving.id, patch: { name: 'Paving' } });
  const renamed = await capture(client, { scope: 'viewport' });
  assert.equal(renamed.answer.mode, 'PathTrace', `a rename keeps the traced view: ${JSON.stringify(renamed.answer)}`);
  assert.ok(renamed.answer.accumulated_samples >= traced.answer.accumulated_samples, JSON.stringify(renamed.answer));

  const editStart = Date.now();
  await call('zerel_object_update', { id: paving.id, patch: { material: { color: [1.0, 0.05, 0.05] } } });
  const edited = await capture(client, { scope: 'viewport' });
  console.log(`the capture after the edit answered ${Date.now() - editStart} ms after the edit was asked`);
  keep(`${name}-raster.png`, edited);
  assert.deepEqual([edited.answer.mode, edited.answer.view, edited.answer.accumulated_samples],
    ['Raster', 'asked', 0], `the edit drawn in raster ahead of its sample: ${JSON.stringify(edited.answer)}`);
  const before = reddish(traced.decoded), after = reddish(edited.decoded);
  console.log(`reddish pixels: ${before} traced before the edit, ${after} in the picture right after it`);
  assert.ok(after > before + edited.decoded.width * edited.decoded.height / 10, 'the picture shows the red paving');
  const tracedEdit = await tracedCapture(client, { min_samples: 1 });
  keep(`${name}-traced.png`, tracedEdit);
  assert.ok(reddish(tracedEdit.decoded) > before + tracedEdit.decoded.width * tracedEdit.decoded.height / 10,
    'the traced picture shows the red paving');
}

// lavapipe compiles the path tracer's shaders at their first dispatch, inside its one queue: with an empty
// Mesa shader cache that takes from seconds to minutes, and no screenshot painted behind it comes back.
// Every kind of capture asked right after the switch, and the raster capture after switching back, is
// answered within its bound with a picture that says what it holds.
async function capturesDuringTheFirstCompile() {
  const mesa = fs.mkdtempSync(path.join(root, 'mesa-'));
  // Where the compile runs away from the queue, its test delay keeps it going while the captures are asked.
  const { client, call, vulkan } = await slowTracingEditor('compile',
    { MESA_SHADER_CACHE_DIR: mesa, ZEREL_COMPILE_DELAY_MS: '10000' });
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  const raster = await boundedCapture(client, { scope: 'viewport', settle_frames: 2 }, 'Raster');
  assert.equal(raster.answer.view, 'asked');
  await call('zerel_render_set', { mode: 'PathTrace' });
  const kinds = [{ scope: 'viewport', min_samples: 8 }, { scope: 'viewport' }, { scope: 'window' }];
  for (const args of kinds) {
    const shot = await boundedCapture(client, args, 'PathTrace');
    console.log(`${JSON.stringify(args)}: ${shot.took} ms, ${shot.answer.mode}, ${shot.answer.view}`);
    keep(`traced-capture-compile-${args.scope}-${args.min_samples ?? 0}.png`, shot);
  }
  await call('zerel_render_set', { mode: 'Raster' });
  const back = await boundedCapture(client, { scope: 'viewport' }, 'Raster');
  console.log(`back to raster: ${back.took} ms, ${back.answer.mode}, ${back.answer.view}`);
  // Once the device is through, a capture of the raster view is of the view asked for.
  await until(async () => (await boundedCapture(client, { scope: 'viewport' }, 'Raster')).answer.view === 'asked',
    'a raster picture of the view after the compile');
}

// Quick switches between the modes, each followed at once by a capture: every answer comes within its
// bound, and one that says it is of the view asked for holds the mode asked for.
async function quickSwitchesSayTheirMode() {
  const { client, call, vulkan } = await slowTracingEditor('switches');
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_render_set', { render_scale: 0.5 });
  const seen = new Set();
  for (let i = 0; i < 12; i++) {
    const mode = i % 2 ? 'Raster' : 'PathTrace';
    await call('zerel_render_set', { mode });
    const shot = await boundedCapture(client, { scope: 'viewport', ...(i % 4 === 2 ? { min_samples: 4 } : {}) }, mode);
    seen.add(`${mode}:${shot.answer.mode}:${shot.answer.view}`);
  }
  console.log(`mode asked:held:view seen: ${[...seen].join(', ')}`);
}

// A valid scene that is slow to draw: `count` copies of the start scene's second cube (untextured) at one
// place, each filling much of the view.
function writeSlowScene(folder, count) {
  const start = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'first_person.zerel'), 'utf8'));
  const cube = start.objects[1];
  cube.material.base_color_texture = cube.material.normal_texture = null;
  cube.transform = { position: [0, 1, 0], rotation: [0, 0, 0], scale: [1, 1, 1] };
  const objects = Array.from({ length: count }, (_, i) => ({ ...cube, id: i + 1, name: `Cube ${i}` }));
  fs.writeFileSync(path.join(folder, 'Scenes', 'slow.zerel'), JSON.stringify({ ...start, name: 'slow', objects }));
}

// Captures of a scene that takes a CPU device a minute a frame are answered within their bound, saying
// they hold an earlier view; once the start scene is opened again, the frames still waiting for the old
// one are dropped, and so are the slices of its frame not yet on the device: a capture of the start
// scene comes within the request's deadline of the switch.
async function slowSceneLeftBehind() {
  const { client, call, vulkan } = await slowTracingEditor('slow-scene', {});
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  const folder = path.join(root, 'slow-scene');
  writeSlowScene(folder, 20000);
  const start = await boundedCapture(client, { scope: 'viewport', settle_frames: 2 }, 'Raster');
  assert.equal(start.answer.view, 'asked');
  await call('zerel_scene_open', { path: 'Scenes/slow.zerel' });
  const slow = await boundedCapture(client, { scope: 'viewport' }, 'Raster');
  console.log(`slow scene: ${slow.took} ms, ${slow.answer.view}`);
  await call('zerel_scene_open', { path: 'Scenes/first_person.zerel' });
  const switched = Date.now();
  const back = await until(async () => {
    const shot = await boundedCapture(client, { scope: 'viewport' }, 'Raster');
    return shot.answer.view === 'asked' && shot;
  }, 'a picture of the start scene');
  const after = Date.now() - switched;
  console.log(`the start scene captured ${after} ms after the switch`);
  keep('traced-capture-after-slow-scene.png', back);
  assert.ok(after < 30000, `the start scene was captured ${after} ms after the switch`);

  // With the slow scene open again and its frame on the device, a closed standard input ends the editor.
  await call('zerel_scene_open', { path: 'Scenes/slow.zerel' });
  await boundedCapture(client, { scope: 'viewport' }, 'Raster');
  const child = client.transport._process;  // the SDK keeps its child process private
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const stopped = Date.now();
  child.stdin.end();
  const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
  const end = await exited;
  clearTimeout(timer);
  const ms = Date.now() - stopped;
  console.log(`a closed standard input with the slow scene open: ended after ${ms} ms, ${JSON.stringify(end)}`);
  assert.deepEqual(end, { code: 0, signal: null });
  // The editor aims at 3 s; a loaded two-core machine gets room.
  assert.ok(ms < 10000, `ended ${ms} ms after its input closed`);
}

// A field list of /proc's stat line after the command's name (index 16 the nice value, 38 the
// scheduling class).
const statFields = (file) => {
  const stat = fs.readFileSync(file, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
};
// The scheduling class (0 the normal one) and nice value of each thread of process `pid` named `name`.
const threadsNamed = (pid, name) => fs.readdirSync(`/proc/${pid}/task`).flatMap((tid) => {
  try {
    if (fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() !== name) return [];
    const after = statFields(`/proc/${pid}/task/${tid}/stat`);
    return [{ policy: Number(after[38]), nice: Number(after[16]) }];
  } catch {
    return [];  // the thread ended meanwhile
  }
});
const prewarmThreads = (pid) => threadsNamed(pid, 'zerel-prewarm');
const prewarmNice = (pid) => prewarmThreads(pid).map(({ nice }) => nice);
const editorNice = (pid) => Number(statFields(`/proc/${pid}/stat`)[16]);

// Status calls during the compile answer at once (none waits for a compile), and the view keeps being
// drawn, in raster, after each camera move; the Console says why; then the traced samples arrive, and
// the pipelines for effects compile after them at a lowered priority.
// (What a capture during the compile answers is the capture tests' business.)
async function editorAnswersWhileThePathTracerCompiles() {
  const folder = initProject(cli, path.join(root, 'compiling'));
  // Three pipelines, each at least this much longer: a compile of many seconds on any machine.
  const { client, call, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-compile-test', env: { ZEREL_COMPILE_DELAY_MS: '4000' } });
  clients.push(client);
  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no frames');
  await until(async () => (await status()).rendered_frames > 0, 'a first frame');
  const { pid } = await status();
  await call('zerel_render_set', { mode: 'PathTrace', render_scale: 0.5 });
  const switched = Date.now();
  const awaited = [];  // the compile threads' priorities meanwhile
  let slowest = 0;
  let moves = 0;
  // At most 250 moves: each leaves a Console line, and the compile's own line must stay among the 300 kept.
  while (Date.now() - switched < 8000 && moves < 250) {
    const before = (await status()).rendered_frames;
    await call('zerel_camera_set', pose(0.3 * ++moves));
    awaited.push(...prewarmNice(pid));
    await until(async () => {
      const began = Date.now();
      const now = await status();
      slowest = Math.max(slowest, Date.now() - began);
      assert.equal(now.accumulated_samples, 0, 'no traced sample before the compile is through');
      return now.rendered_frames > before;
    }, `a frame of camera pose ${moves} while the path tracer compiles`, 20);
  }
  console.log(`while compiling: ${moves} camera moves each drawn, slowest status call ${slowest} ms`);
  assert.ok(slowest < 5000, `a status call took ${slowest} ms`);
  const { logs } = await call('zerel_logs_get', { limit: 300 });
  assert.ok(logs.some((entry) => entry.message.startsWith('Path tracer: compiling its pipelines')),
    JSON.stringify(logs).slice(0, 2000));
  assert.ok(awaited.length > 0 && awaited.every((nice) => nice === editorNice(pid)),
    `the compile the view waits for runs at the editor's priority: ${awaited}`);
  await until(async () => (await status()).accumulated_samples > 0, 'the traced samples after the compile');
  const traced = await capture(client, { scope: 'viewport' });
  keep('compiled-traced.png', traced);
  assert.ok(traced.answer.accumulated_samples >= 1, JSON.stringify(traced.answer));
  // Then the pipelines with effect code, for effects that may start later: nobody waits for them, and
  // on a CPU device their compile would take a core from the traced frames and the window.
  await until(async () => prewarmNice(pid).includes(10), 'the compile for effects, at a lowered priority');
}

// An editor told where its cache folder is (not yet made) and not where Mesa's cache goes puts that
// beside the SPIR-V: lavapipe writes the shaders of the first raster frame there.
async function driverCacheInTheEditorsFolder() {
  const folder = initProject(cli, path.join(root, 'driver-cache'));
  const cache = path.join(root, 'own-cache');
  // An undefined value leaves the variable out of the editor's environment.
  const env = { ZEREL_PIPELINE_CACHE_DIR: cache, MESA_SHADER_CACHE_DIR: undefined };
  const { client, status } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
    name: 'zerel-driver-cache-test', env });
  clients.push(client);
  if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no frames');
  await until(async () => (await status()).rendered_frames > 0, 'a first frame');
  const mesa = path.join(cache, 'mesa');
  const files = () => fs.readdirSync(mesa, { withFileTypes: true, recursive: true }).filter((e) => e.isFile());
  await until(async () => fs.existsSync(mesa) && files().length > 0,
    "lavapipe's compiled shaders in the editor's cache folder");
}

// lavapipe compiles what the first start compiled again only when its shader cache misses: the first
// start takes the path tracer's quick code, then warms up its optimised code in the background (while
// the view is raster, nothing else wants the cores) and marks each warm-up in the SPIR-V folder. A second
// start takes the optimised code, and a start whose marks are damaged the quick code again: both find
// every compile in Mesa's cache, so their first traced sample adds nothing to it. The quick code's
// warm-ups are marked too: a start that finds a mark does not warm that code up again.
async function laterStartsFindTheCompiledPathTracer() {
  const folder = initProject(cli, path.join(root, 'later-starts'));
  // The shared cache's words spare the first start the optimiser's first pass over every shader.
  const cache = cacheWithSharedWords(path.join(root, 'later-starts-cache'));
  // The optimised code's warm-ups at the editor's own priority: lowered, a busy machine left them next to
  // no processor, and the wait for them ran out.
  const env = { ZEREL_PIPELINE_CACHE_DIR: cache, MESA_SHADER_CACHE_DIR: undefined, ZEREL_LOWER_WARM_UPS: '0' };
  const inFolder = (sub, pattern) => {
    const at = path.join(cache, sub);
    if (!fs.existsSync(at)) return [];
    return fs.readdirSync(at, { withFileTypes: true, recursive: true })
      .filter((e) => e.isFile() && pattern.test(e.name)).map((e) => path.join(e.parentPath ?? e.path, e.name));
  };
  // The optimised code's marks; the quick code's are named driver-quick-….
  const marks = () => inFolder('spirv', /^driver-[0-9a-f]+\.warm$/);
  const quickMarks = () => inFolder('spirv', /^driver-quick-[0-9a-f]+\.warm$/);
  const driverEntries = () => inFolder('mesa', /./).length;
  const start = async (name) => {
    const editorAt = await startHeadlessEditor({ editor, root, folder, size: '640x400', name, env });
    clients.push(editorAt.client);
    return editorAt;
  };
  // Switches to Path trace and waits for its first sample; how many entries lavapipe added meanwhile.
  const firstSample = async ({ call, status }) => {
    await until(async () => (await status()).rendered_frames > 0, 'a first frame');
    const before = driverEntries();
    await call('zerel_render_set', { mode: 'PathTrace' });
    await until(async () => (await status()).accumulated_samples > 0, 'the first traced sample');
    return driverEntries() - before;
  };

  const first = await start('zerel-first-start-test');
  if ((await first.status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no frames');
  await until(async () => (await first.status()).rendered_frames > 0, 'a first frame');
  assert.deepEqual(prewarmThreads((await first.status()).pid), [],
    'in Raster, a start whose caches hold nothing of the path tracer compiles none of it');
  await firstSample(first);
  // The trace, its reprojection and its display, so that a start after one that ended now warms up none.
  assert.ok(quickMarks().length >= 3, `the quick code's warm-ups are marked: ${quickMarks().length}`);
  await first.call('zerel_render_set', { mode: 'Raster' });
  // At least the trace, its reprojection and its display; then no more marks and no more of lavapipe's
  // entries for a while: a raster variant still being compiled at the end would be the second start's.
  let seen = '';
  let since = Date.now();
  await until(async () => {
    const now = `${marks().length} ${driverEntries()}`;
    if (now !== seen) [seen, since] = [now, Date.now()];
    return marks().length >= 3 && Date.now() - since > 5000;
  }, "the optimised code's warm-ups", 500);
  await endInput(first.client);

  // The second start compiles ahead, in Raster and at the editor's own priority (the idle class or a
  // lowered one gets next to no processor beside busy programs), what the first left in the caches: a
  // switch after that finds the path tracer ready.
  const second = await start('zerel-second-start-test');
  await until(async () => (await second.status()).rendered_frames > 0, 'a first frame');
  const { pid } = await second.status();
  const states = [];
  await until(async () => {
    const now = prewarmThreads(pid);
    states.push(...now.map(({ policy, nice }) => `${policy}/${nice}`));
    return now.length === 0;
  }, 'the path tracer compiled ahead', 100);
  const editors = `0/${editorNice(pid)}`;
  assert.ok(states.every((thread) => thread === editors),
    `the compile ahead ran as class/nice ${editors}: ${[...new Set(states)]}`);
  assert.equal(await firstSample(second), 0, 'the second start compiled nothing lavapipe had');
  const { logs } = await second.call('zerel_logs_get', { limit: 300 });
  assert.ok(!logs.some((entry) => entry.message.startsWith('Path tracer: compiling its pipelines')),
    'the switch waited for no compile');
  await endInput(second.client);

  for (const mark of [...marks(), ...quickMarks()]) fs.writeFileSync(mark, 'damaged');
  const third = await start('zerel-damaged-marks-test');
  assert.equal(await firstSample(third), 0, 'with its marks damaged, the quick code lavapipe had');
  await endInput(third.client);
}

const parts = { capturesOfEachKindOnASlowDevice, editShownInRasterAheadOfItsSample, editShownInTheWindowAheadOfItsSample,
  capturesDuringTheFirstCompile, quickSwitchesSayTheirMode,
  slowSceneLeftBehind, editorAnswersWhileThePathTracerCompiles, driverCacheInTheEditorsFolder,
  laterStartsFindTheCompiledPathTracer };
await runParts(parts, { clients, root, passed: 'PASS: traced captures on a slow device through the MCP SDK client' });
