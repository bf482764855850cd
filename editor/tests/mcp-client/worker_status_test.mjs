// What the running headless editor on lavapipe reports of its renderer, read through the official MCP SDK
// client: render.get carries the renderer's hardware ray-tracing text, the texture residency and the
// figures of the scene upload; the status carries the frame intake's figures; with an effect previewed
// the status document counts the GPU particles and the profiler window shows them. The pictures are
// kept under build/test-artifacts.
// Usage: node worker_status_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { capture, solidPng } from './capture_pixels.mjs';
import { assertNoUnexpectedErrors, initProject, endInput, runParts, startHeadlessEditor, until, writeFountain, scriptPaths } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-status-');
const clients = [];

// The renderer's texts about hardware ray tracing, whichever the device gives.
const kHardwareRtTexts = [
  'Unavailable: using portable compute traversal',
  'Available: portable traversal selected or raster mode',
  'Active: Vulkan hardware ray queries',
  'Active: Vulkan hardware triangles with alpha cutouts',
];

const project = (name, ...initArgs) => initProject(cli, path.join(root, name), ...initArgs);

async function startEditor(folder, args = []) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', args, name: 'zerel-status-test' });
  clients.push(editorAt.client);
  return { ...editorAt, vulkan: (await editorAt.status()).backend === 'Vulkan' };
}

// The template project's scene, textures and all: render.get answers with what the renderer did, not
// with empty defaults.
async function renderGetFromTheRenderer() {
  const folder = project('template');
  const { client, call, status, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await capture(client, { scope: 'viewport', settle_frames: 2 });
  const render = await until(async () => {
    const answer = await call('zerel_render_get');
    return answer.texture_residency.length > 0 && answer.assets.textures_pending === 0 && answer;
  }, 'the texture residency of a frame drawn with every texture');
  console.log(JSON.stringify({ hardware_rt_status: render.hardware_rt_status, assets: render.assets,
    texture_residency: render.texture_residency.length }));
  assert.ok(kHardwareRtTexts.includes(render.hardware_rt_status), render.hardware_rt_status);

  // Every texture the template's materials name is resident, each entry as the renderer placed it.
  const scenes = fs.readdirSync(path.join(folder, 'Scenes'));
  assert.equal(scenes.length, 1, scenes.join(', '));
  const scene = fs.readFileSync(path.join(folder, 'Scenes', scenes[0]), 'utf8');
  const named = new Set(scene.match(/Textures\/[^"]+/g) ?? []);
  assert.ok(named.size > 0, 'the template names textures');
  assert.deepEqual(new Set(render.texture_residency.map((entry) => entry.path)), named);
  for (const entry of render.texture_residency) {
    assert.ok(['base_color', 'normal', 'metallic_roughness', 'emissive', 'occlusion'].includes(entry.map), entry.map);
    assert.ok(['hero', 'shared', 'secondary'].includes(entry.array), entry.array);
    assert.ok(entry.source[0] > 0 && entry.source[1] > 0 && entry.resident > 0, JSON.stringify(entry));
    assert.ok(entry.resident <= Math.max(...entry.source), JSON.stringify(entry));
  }
  const { assets } = render;
  assert.ok(assets.loads >= 1, JSON.stringify(assets));
  assert.ok(assets.load_ms > 0, JSON.stringify(assets));
  assert.ok(assets.textures_ms >= 0 && assets.meshes_ms >= 0 && assets.effects_ms >= 0, JSON.stringify(assets));
  assert.ok(assets.load_ms >= assets.textures_ms + assets.meshes_ms + assets.effects_ms - 0.01, JSON.stringify(assets));

  // The frame intake's own figures: the device poll it timed and the age of the frame it shows.
  const now = await status();
  assert.ok(typeof now.ui_device_poll_ms === 'number' && now.ui_device_poll_ms >= 0, JSON.stringify(now));
  assert.ok(typeof now.snapshot_age_ms === 'number' && now.snapshot_age_ms >= 0, JSON.stringify(now));
  assert.equal(typeof now.missed_deadlines, 'number');
  await assertNoUnexpectedErrors(client);
  await endInput(client);
}

function readDocument(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return null;  // not written yet
  }
}

// The GPU particle counters are on from the start: before any effect the status document has none (or
// empty ones); with a fountain previewed they count its live particles, and the profiler window's
// telemetry section shows its "GPU particles" block.
async function particleFiguresWithPreview() {
  const folder = project('particles', '--empty');
  writeFountain(folder);
  const output = path.join(root, 'status.json');
  const { client, call, vulkan } = await startEditor(folder, ['--profile-output', output]);
  if (!vulkan) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  await call('zerel_camera_set', { target: [0, 0.5, 0], distance: 5, pitch: 0.2, yaw: 0.5 });
  await capture(client, { scope: 'viewport', settle_frames: 2 });
  const quiet = await until(async () => readDocument(output)?.status === 'ready' && readDocument(output), 'a status document');
  assert.ok(quiet.particles === null || quiet.particles.live === 0, JSON.stringify(quiet.particles));

  await call('zerel_effect_preview', { path: 'Effects/fountain.zerelfx', position: [0, 0.5, 0] });
  const document = await until(async () => {
    await capture(client, { scope: 'viewport', settle_frames: 1 });
    const now = readDocument(output);
    return now?.particles?.live > 0 && now;
  }, 'live particles in the status document', 250);
  const { particles } = document;
  console.log(JSON.stringify(particles));
  assert.ok(particles.emitters >= 1, JSON.stringify(particles));
  assert.ok(particles.reserved >= particles.live, JSON.stringify(particles));
  assert.ok(particles.gpu_storage_bytes > 0, JSON.stringify(particles));
  assert.ok(particles.additive + particles.alpha > 0, JSON.stringify(particles));
  assert.ok(particles.time > 0, JSON.stringify(particles));
  assert.equal(document.hardware_rt_status, (await call('zerel_render_get')).hardware_rt_status);
  // The frame intake's figures reach the document too.
  for (const key of ['ui_device_poll_ms', 'snapshot_age_ms', 'reused_ui_polls', 'missed_deadlines'])
    assert.equal(typeof document[key], 'number', `${key}: ${document[key]}`);
  // The UI passes that drew the captures took some time, and both status answers say how long.
  assert.ok(document.ui_build_ms > 0, `ui_build_ms ${document.ui_build_ms}`);
  assert.ok((await call('zerel_get_status')).ui_build_ms > 0, 'get_status ui_build_ms');
  assert.ok(document.rendered_frames > 0, JSON.stringify(document.rendered_frames));

  // F8 opens the profiler over the viewport; its telemetry section, opened, is kept to look at.
  await call('zerel_ui_input', { events: [{ key: 'F8' }, { wait: 2 }, { click: [320, 162] }, { wait: 2 }] });
  const window = await capture(client, { scope: 'window', settle_frames: 2 });
  fs.writeFileSync(path.join(artifacts, 'profiler-particles.png'), window.png);
  await assertNoUnexpectedErrors(client);
  await endInput(client);
}

// A worker count outside 1..64 is limited to that range where the pool is built: 0 runs one worker
// thread, 500 runs 64; a count that is no number is refused at start-up, as an unknown option is: status 1,
// and nothing runs. The bridge alone takes --no-mcp.
async function workersLimitedToTheirRange() {
  const folder = project('workers');
  for (const [given, expected] of [['0', 1], ['500', 64]]) {
    const { client, status } = await startEditor(folder, ['--workers', given]);
    assert.equal((await status()).workers, expected, `--workers ${given}`);
    await endInput(client);
  }
  // Refused at start-up with status 1, nothing started: no output, no session file.
  const refusals = [
    [['--headless', '--project', folder, '--workers', 'many'],
     /^Error: --workers requires a number \(1\.\.64; others are limited to that range\)\n$/],
    [['--headless', '--project', folder, '--bogus'], /^Unknown option: --bogus\n$/],
    [['plain'], /^Unknown option: plain\n$/],
  ];
  for (const [args, message] of refusals) {
    const runtime = fs.mkdtempSync(path.join(root, 'refused-'));
    const refused = spawnSync(editor, args, { encoding: 'utf8', input: '', env: { ...process.env, XDG_RUNTIME_DIR: runtime } });
    assert.equal(refused.status, 1, `${args.join(' ')}: ${refused.stderr}`);
    assert.match(refused.stderr, message, args.join(' '));
    assert.equal(refused.stdout, '', args.join(' '));
    assert.deepEqual(fs.readdirSync(runtime), [], `${args.join(' ')} left a session file`);
  }
  // The bridge alone takes --no-mcp: it serves other editors' sessions, and this process has none.
  const bridge = spawnSync(editor, ['--mcp-stdio', '--no-mcp', '--registry', path.join(root, 'none')],
                           { encoding: 'utf8', input: '', env: { ...process.env, XDG_RUNTIME_DIR: root } });
  assert.equal(bridge.status, 0, bridge.stderr);
  assert.equal(bridge.stdout, '');
}

// The CPUs this process may run on, lowest first.
function allowedCpus() {
  const list = fs.readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(\S+)$/m)[1];
  return list.split(',').flatMap((range) => {
    const [first, last = first] = range.split('-').map(Number);
    return Array.from({ length: last - first + 1 }, (_, i) => first + i);
  });
}

// A bumpy grid of 2 x 299 x 299 = 178,802 triangles in one OBJ object.
function writeLargeGrid(file) {
  const side = 300;
  const lines = [];
  for (let j = 0; j < side; ++j)
    for (let i = 0; i < side; ++i)
      lines.push(`v ${i / (side - 1)} ${0.05 * Math.sin(i * 0.3) * Math.cos(j * 0.2)} ${j / (side - 1)}`);
  for (let j = 0; j + 1 < side; ++j) {
    for (let i = 0; i + 1 < side; ++i) {
      const a = j * side + i + 1;
      lines.push(`f ${a} ${a + side} ${a + 1}`, `f ${a + 1} ${a + side} ${a + side + 1}`);
    }
  }
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
}

// The tree of a large imported mesh is built on every CPU of the editor's affinity mask, the thread that
// loads the scene among them: under taskset with 1, 2 and 4 CPUs the editor's step trace (ZEREL_STEP_TRACE,
// one line per piece) says which threads ran pieces of the build and how many were under way at once.
// Nothing here depends on how fast the machine is: the trace's hold keeps the threads that came first
// from ending their pieces before as many as the mask has CPUs were under way.
async function meshTreeBuiltOnEveryCpu() {
  const folder = project('tree');
  const grid = path.join(root, 'grid.obj');
  writeLargeGrid(grid);
  const imported = spawnSync(cli, ['import', folder, grid, '--no-lods'], { encoding: 'utf8' });
  assert.equal(imported.status, 0, imported.stderr);
  const cpus = allowedCpus();
  for (const count of [1, 2, 4].filter((n) => n <= cpus.length)) {
    const mask = cpus.slice(0, count).join(',');
    const trace = path.join(root, `tree-steps-${count}.txt`);
    const { client, call, status, stderr } = await startHeadlessEditor({ editor, root, folder, size: '1000x680',
      cpus: mask, name: 'zerel-status-test', env: { ZEREL_STEP_TRACE: trace, ZEREL_STEP_TRACE_GATHER: `bvh=${count}` },
      keepStderr: true });
    clients.push(client);
    if ((await status()).backend !== 'Vulkan') return console.log('SKIP: no Vulkan device, no scene is uploaded');
    await until(async () => (await call('zerel_render_get')).assets.meshes_ms > 0, `the grid uploaded on CPUs ${mask}`);
    await endInput(client);
    assert.ok(fs.existsSync(trace), `taskset -c ${mask}: no trace written\n${stderr()}`);
    // "<step> <thread> <cpu microseconds> <most pieces at once so far>" per piece.
    const pieces = fs.readFileSync(trace, 'utf8').split('\n').filter((line) => line.startsWith('bvh '))
      .map((line) => line.split(' ').map(Number));
    const threads = new Set(pieces.map(([, thread]) => thread)).size;
    const mostAtOnce = Math.max(0, ...pieces.map(([, , , most]) => most));
    assert.ok(threads >= count && mostAtOnce >= count,
      `taskset -c ${mask}: ${threads} threads, at most ${mostAtOnce} pieces at once\n${pieces.join('\n')}`);
  }
}

// A material texture that cannot be used fails the scene's texture upload with the reader's own message
// in the Console: the system's for a file that is not there, the codec's for bytes that are no image, the
// size limit's for a side past 8192. Each file is put in place, then an edit sends the scene again.
async function textureFailuresInTheConsole() {
  const folder = project('texture-failures');
  const texture = path.join(folder, 'Textures', 'brick_albedo.png');
  fs.rmSync(texture);
  const { call, client, vulkan } = await startEditor(folder);
  if (!vulkan) return console.log('SKIP: no Vulkan device, no scene is uploaded');
  const scene = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'first_person.zerel'), 'utf8'));
  const wall = scene.objects.find((object) => object.material?.base_color_texture === 'Textures/brick_albedo.png').id;
  const cases = [
    [null, 'No such file or directory (os error 2)'],
    [Buffer.from('not an image at all'), 'unknown image type'],
    [solidPng([200, 40, 40, 255], 8193, 16), 'Texture exceeds 8192 pixels'],
  ];
  let seen = 0;
  for (const [[bytes, expected], step] of cases.map((entry, step) => [entry, step])) {
    if (bytes) {
      fs.writeFileSync(texture, bytes);
      await call('zerel_object_update', { id: wall, patch: { material: { roughness: 0.5 + step * 0.1 } } });
    }
    const line = await until(async () => {
      const { logs } = await call('zerel_logs_get', { errors_only: true, limit: 300 });
      return logs.map((entry) => entry.message).filter((message) => message.startsWith('Material textures: '))[seen];
    }, `the Console line for ${expected}`);
    // The line names the file and the first object whose material names it.
    assert.ok(line.startsWith('Material textures: Texture Textures/brick_albedo.png (base_color_texture of "West brick wall"): '), line);
    assert.ok(line.endsWith(expected), line);
    seen++;
  }
  await endInput(client);
}

// A terrain whose levels of detail this device cannot hold: the agent's call that makes it is answered,
// the Console names the figures, `zerel_cli validate` warns with the same message, and an editor that opens
// the saved project says it again. The counts are the upload's own, levels included.
async function sceneTooLargeForTheDevice() {
  const folder = project('terrain', '--empty');
  const { call, client, status } = await startEditor(folder);
  if (!(await status()).render.software_adapter)
    return console.log('SKIP: the figures are those of the CPU device, whose storage binding holds 128 MiB');
  const tooLarge = async (logs) => {
    const { logs: entries } = await logs('zerel_logs_get', { errors_only: true, limit: 300 });
    return entries.map((entry) => entry.message).find((message) => message.includes('Mesh geometry exceeds'));
  };
  // 500 x 500 cells: 500,000 triangles, under a binding alone, over it with the levels of detail.
  await call('zerel_generator_set', { op: 'heightfield', params: { size_x: 250, size_z: 250 } });
  const line = await until(() => tooLarge(call), 'the Console line of the refused geometry');
  // The refusal is one of the models' upload.
  assert.ok(line.startsWith('Models: '), line);
  const message = line.replace(/^Models: /, '');
  assert.match(message, /^Mesh geometry exceeds the GPU storage-buffer limit: \d+ unique triangles need \d+ MiB, but one binding holds 128 MiB/);
  assert.ok(Number(message.match(/limit: (\d+) unique/)[1]) > 500000, message);
  await call('zerel_scene_save');
  await endInput(client);

  const validated = spawnSync(cli, ['validate', folder], { encoding: 'utf8' });
  assert.equal(validated.status, 0, validated.stderr);
  assert.ok(validated.stdout.includes('Geometry: 500000 unique triangles in 4 mesh parts'), validated.stdout);
  assert.ok(validated.stdout.includes(
    `Warning: on a device whose storage binding holds 128 MiB the editor refuses this scene's 4 meshes: ${message}\n`),
    validated.stdout);

  const reopened = await startEditor(folder);
  assert.equal(await until(() => tooLarge(reopened.call), 'the Console line on opening'), line);
  await endInput(reopened.client);
}

const parts = {
  renderGetFromTheRenderer, particleFiguresWithPreview, workersLimitedToTheirRange, meshTreeBuiltOnEveryCpu,
  textureFailuresInTheConsole, sceneTooLargeForTheDevice,
};

await runParts(parts, { clients, root, passed: 'PASS: the renderer\'s figures in the running editor through the MCP SDK client' });
