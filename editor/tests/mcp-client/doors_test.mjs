// What the running headless editor's doors refuse, with the texts it answers: request lines that are
// not UTF-8 through the TCP endpoint and the stdio bridge (refused, nothing stored, the saved scene
// still opens), paths with control characters and prefab files that are not UTF-8, an over-long and an
// unfinished request line, and import sources that are not files to import, through the SDK client and
// zerel_cli; decoders' reasons that quote a file's bytes; and large scenes' status calls and pages.
// Usage: node doors_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { solidPng } from './capture_pixels.mjs';
import { startHeadlessEditor, scriptPaths, initProject, runParts, until, hangLimitMs } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-mcp-doors-');
const clients = [];
const strict = new TextDecoder('utf-8', { fatal: true });

async function startEditor(name) {
  const folder = initProject(cli, path.join(root, name), '--empty');
  const started = await startHeadlessEditor({ editor, root, folder, size: '640x400', name: `zerel-doors-${name}` });
  clients.push(started.client);
  await started.status();  // the endpoint serves
  const runtime = path.join(root, `run-${name}`);
  const file = fs.readdirSync(runtime).find((entry) => /^zerel-mcp-\d+-\w{6}\.json$/.test(entry));
  assert.ok(file, `no session file in ${runtime}`);
  const { port, token } = JSON.parse(fs.readFileSync(path.join(runtime, file), 'utf8'));
  return { ...started, folder, runtime, port, token };
}

// One connection: sends `bytes` (a Buffer) and answers every byte that came back, as a Buffer, once
// the editor closed the connection; `silent` sends nothing at all.
function rawExchange(port, bytes) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => { if (bytes) socket.write(bytes); });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (error) => chunks.push(Buffer.from(`<${error.code}>`)));
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  });
}

const line = (text) => Buffer.concat([Buffer.from(text, 'latin1'), Buffer.from('\n')]);
const errorLine = (message) => `${JSON.stringify({ error: message, ok: false })}\n`;

// The stdio bridge as a process of its own, spoken to in raw lines: `send` writes bytes, `next` waits
// for the next line it writes (a Buffer).
function startBridge(runtime) {
  const bridge = spawn(editor, ['--mcp-stdio', '--registry', runtime], { stdio: ['pipe', 'pipe', 'ignore'] });
  let pending = Buffer.alloc(0);
  const lines = [];
  bridge.stdout.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (let feed; (feed = pending.indexOf(10)) >= 0;) {
      lines.push(pending.subarray(0, feed));
      pending = pending.subarray(feed + 1);
    }
  });
  return {
    send: (bytes) => bridge.stdin.write(bytes),
    next: () => until(() => lines.shift(), 'a line from the bridge', 20),
    close: () => new Promise((resolve) => { bridge.once('close', resolve); bridge.stdin.end(); }),
  };
}

// Object names of raw bytes that are not UTF-8, on either door: each line is refused as it enters,
// nothing is created, every answer is UTF-8, and the scene saved before is saved again and still opens.
async function textThatIsNotUtf8() {
  const { port, token, call, folder, runtime } = await startEditor('utf8');
  await call('zerel_object_create', { object: { name: 'Kept', primitive: 'Cube' } });
  await call('zerel_scene_save');

  const created = (name) => `{"token":"${token}","name":"zerel_object_create","arguments":{"object":{"name":"${name}","primitive":"Cube"}}}`;
  const tcpLine = created('\xc0\xaf');
  const answer = await rawExchange(port, line(tcpLine));
  const column = Buffer.from(tcpLine, 'latin1').indexOf(0xc0) + 1;
  assert.equal(strict.decode(answer), errorLine(`invalid unicode code point at line 1 column ${column}`));

  const bridge = startBridge(runtime);
  const refused = '{"error":{"code":-32700,"message":"Invalid JSON"},"id":null,"jsonrpc":"2.0"}';
  try {
    bridge.send(line(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {
      protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } })));
    assert.ok(JSON.parse(strict.decode(await bridge.next())).result, 'initialize answered');
    bridge.send(line('{"jsonrpc":"2.0","method":"notifications/initialized"}'));
    const call = (id, name) => `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"zerel_object_create",` +
      `"arguments":{"object":{"name":"${name}","primitive":"Cube"}}}}`;
    for (const bytes of [line(call(2, '\xff\xfe')), line('{"jsonrpc":"2.0","id":3,"method":"\xff\xfeping"}')]) {
      bridge.send(bytes);
      assert.equal(strict.decode(await bridge.next()), refused);
    }
    bridge.send(line('{"jsonrpc":"2.0","id":4,"method":"ping"}'));
    assert.equal(strict.decode(await bridge.next()), '{"id":4,"jsonrpc":"2.0","result":{}}');
  } finally {
    await bridge.close();
  }

  const { items } = await call('zerel_object_list');
  assert.deepEqual(items.map((item) => item.name), ['Kept'], 'nothing of the refused lines was stored');
  await call('zerel_scene_save');
  const validated = spawnSync(cli, ['validate', folder], { encoding: 'utf8' });
  assert.equal(validated.status, 0, `zerel_cli validate: ${validated.stderr}${validated.stdout}`);
  await call('zerel_scene_open', { path: 'Scenes/main.zerel', discard_unsaved: true });
  assert.deepEqual((await call('zerel_object_list')).items.map((item) => item.name), ['Kept']);
}

// Paths given over MCP that hold control characters (an ANSI colour escape, BEL, a C1 CSI) are refused by
// every command that makes a file or folder from them, with one message, and nothing is made; names that are
// not paths are still turned into clean file names. A prefab file that is not UTF-8 is refused, as scene
// files are, instead of being placed with U+FFFD in its names.
async function controlCharactersInPaths() {
  const { raw, call, folder } = await startEditor('controls');
  const refusedProject = path.join(root, 'new\u0007project');
  const cases = [
    ['zerel_project_write_file', { path: 'Scripts/\u001b[31mred.txt', text: 'red\n' }],
    ['zerel_asset_new_folder', { path: 'Assets/bell\u0007' }],
    ['zerel_scene_save', { path: 'Scenes/\u001b[31mred.zerel' }],
    ['zerel_asset_move', { from: 'Scenes/main.zerel', to: 'Scenes/\u009bmain.zerel' }],
    ['zerel_project_new', { path: refusedProject }],
    ['zerel_export', { output: path.join(root, 'game\u001b[31m') }],
  ];
  for (const [tool, args] of cases) {
    const refused = await raw(tool, args);
    assert.equal(refused.isError, true, `${tool}: ${JSON.stringify(refused)}`);
    assert.equal(JSON.parse(refused.content[0].text).error, 'Path must not contain control characters', tool);
  }
  const controls = /[\u0000-\u001f\u007f-\u009f]/;
  const made = fs.readdirSync(folder, { recursive: true });
  assert.ok(!made.some((name) => controls.test(name)), JSON.stringify(made));
  assert.ok(fs.existsSync(path.join(folder, 'Scenes', 'main.zerel')), 'the refused move left the scene');
  assert.ok(!fs.existsSync(refusedProject), 'no project folder was made');

  const duplicated = await call('zerel_scene_duplicate', { name: 'Copy\u001b[31m' });
  assert.ok(!controls.test(duplicated.path), JSON.stringify(duplicated));

  const { results } = await call('zerel_object_create', { object: { name: 'pfX-root', primitive: 'Cube' } });
  await call('zerel_prefab_save', { id: results[0].id, path: 'Assets/pf.zerelprefab' });
  const prefab = path.join(folder, 'Assets', 'pf.zerelprefab');
  const bytes = fs.readFileSync(prefab);
  const at = bytes.indexOf('pfX');
  assert.ok(at >= 0, bytes.toString('utf8'));
  bytes[at + 2] = 0xff;
  fs.writeFileSync(prefab, bytes);
  const placed = await raw('zerel_prefab_instantiate', { path: 'Assets/pf.zerelprefab' });
  assert.equal(placed.isError, true, JSON.stringify(placed));
  assert.equal(JSON.parse(placed.content[0].text).error, `${fs.realpathSync(prefab)} is not valid UTF-8`);
  const names = (await call('zerel_object_list')).items.map((item) => item.name);
  assert.ok(!names.some((name) => name.includes('\uFFFD')), JSON.stringify(names));
}

// The endpoint's own texts: a 10 MB line is answered once the client has sent it all, not reset; a
// connection that sends nothing is told that its request line did not arrive in time.
async function requestLineTexts() {
  const { port } = await startEditor('lines');
  const huge = Buffer.alloc(10 << 20, 'a');
  huge[huge.length - 1] = 10;
  assert.equal((await rawExchange(port, huge)).toString('utf8'), errorLine('Invalid or oversized editor request'));
  assert.equal((await rawExchange(port, null)).toString('utf8'),
    errorLine('The request line did not arrive within 3 s: Resource temporarily unavailable (os error 11)'));
}

// Import sources that are not files to import are refused before a job starts, each saying why; a
// name without an extension is told so by zerel_cli.
async function importSourceRefusals() {
  const { raw, call, folder } = await startEditor('imports');
  fs.mkdirSync(path.join(root, 'models'));
  const cases = [
    // The kernel's files stat as regular files and most read: refused for where they lie.
    ['/proc/self/mem', "/proc/self/mem lies in the kernel's proc file system, not a file to import"],
    ['/proc/cpuinfo', "/proc/cpuinfo lies in the kernel's proc file system, not a file to import"],
    ...(fs.existsSync('/sys/kernel/uevent_seqnum')
      ? [['/sys/kernel/uevent_seqnum', "/sys/kernel/uevent_seqnum lies in the kernel's sysfs file system, not a file to import"]]
      : []),
    [path.join(root, 'models'), `${path.join(root, 'models')} is a folder, not a file to import`],
    [path.join(root, 'missing.glb'), 'An import source does not exist'],
  ];
  for (const [source, message] of cases) {
    const refused = await raw('zerel_asset_import', { paths: [source] });
    assert.equal(refused.isError, true, JSON.stringify(refused));
    assert.equal(JSON.parse(refused.content[0].text).error, message);
  }
  const status = await call('zerel_get_status');
  assert.equal(status.import_pending, false);
  assert.deepEqual(status.recent_jobs, [], 'no import job was started');

  const bare = path.join(root, 'README');
  fs.writeFileSync(bare, 'not a model\n');
  const imported = spawnSync(cli, ['import', folder, bare], { encoding: 'utf8' });
  assert.notEqual(imported.status, 0);
  assert.ok(imported.stderr.includes('Unsupported asset format (no file extension). Models: GLB/glTF, OBJ;'),
    imported.stderr);
}

// Decoders that quote a file's bytes in their reasons: a PNG whose data chunk's type is not text and a glTF
// whose value is no JSON. zerel_cli and the editor's import job, its Console and the raw endpoint's answers
// say why in UTF-8, with U+FFFD for what is not; so do zerel_cli's lines that name a file whose name is not.
async function decoderReasonsAreUtf8() {
  const { call, folder, port, token } = await startEditor('reasons');
  const png = Buffer.from(solidPng([200, 40, 40, 255], 8, 8));
  png[png.indexOf('IDAT') + 3] = 0xab;
  const sources = [
    ['chunk.png', png, 'Cannot decode image: IDA\uFFFD PNG chunk not known'],
    ['value.gltf', Buffer.from('{"asset":{"version":"2.0"},"x": \xab\xcd }', 'latin1'), "last read: '\"x\": \uFFFD"],
  ];
  for (const [name, bytes, reason] of sources) {
    const source = path.join(root, name);
    fs.writeFileSync(source, bytes);
    const imported = spawnSync(cli, ['import', folder, source]);
    assert.notEqual(imported.status, 0, name);
    assert.ok(strict.decode(imported.stderr).includes(reason), `${name}: ${imported.stderr.toString('latin1')}`);

    const { job_id } = await call('zerel_asset_import', { paths: [source] });
    await until(async () => (await call('zerel_job_get', { job_id })).status !== 'running', `the import of ${name}`);
    const ask = (tool, args) => rawExchange(port, line(JSON.stringify({ token, name: tool, arguments: args })));
    for (const [tool, args] of [['zerel_job_get', { job_id }], ['zerel_logs_get', { errors_only: true, limit: 20 }]]) {
      const answer = strict.decode(await ask(tool, args));
      assert.ok(answer.includes(JSON.stringify(reason).slice(1, -1)), `${tool} for ${name}: ${answer}`);
    }
  }
  // File names are bytes: zerel_cli's lines that quote one are UTF-8 too, each of its commands that walks
  // the folder, and its report for a project it cannot open.
  const named = initProject(cli, path.join(root, 'named'), '--empty');
  fs.mkdirSync(path.join(named, 'Assets'));
  fs.writeFileSync(Buffer.concat([Buffer.from(path.join(named, 'Assets', 'b')), Buffer.from([0xff]), Buffer.from('d.zerelasset')]), 'not a model\n');
  for (const args of [['lods', named], ['mesh', 'convert', path.join(named, 'Assets')]]) {
    const walked = spawnSync(cli, args);
    assert.notEqual(walked.status, 0, args.join(' '));
    assert.ok(strict.decode(walked.stderr).includes('b\uFFFDd.zerelasset: '), `${args.join(' ')}: ${walked.stderr.toString('latin1')}`);
  }
}

// The longest the typical status call may take, however large the scene and however soon after it opened:
// a call that compared the whole scene would take longer each time. Single calls that arrive during a UI
// pass wait for its end, and on a loaded machine for the CPU, so the median of the calls is held to it.
const kStatusLimitMs = 100;

// A status call's own time, from its request to its answer.
async function timedStatus(call) {
  const began = process.hrtime.bigint();
  const status = await call('zerel_get_status');
  return { status, took: Number(process.hrtime.bigint() - began) / 1e6 };
}

// Large scenes of cubes in rows opened while the editor runs: the status calls while the scene's first
// frame is prepared, right after it and in the seconds after the opening are answered within their limit,
// each says the scene's size, and one says whether the scene is as saved after an edit and its undo; paging through object_list gives every entity of the smaller one once, each with its own bounds.
async function largeSceneStatusAndPages() {
  const { call, folder } = await startEditor('large');
  await call('zerel_object_create', { object: { name: 'Cube 1', primitive: 'Cube' } });
  await call('zerel_scene_save');
  const [cube] = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'main.zerel'), 'utf8')).objects;
  const centre = (id) => [2 * ((id - 1) % 60), 0.5, 2 * Math.floor((id - 1) / 60)];
  for (const { count, pages } of [{ count: 3000, pages: true }, { count: 30000, pages: false }]) {
    const scene = JSON.parse(fs.readFileSync(path.join(folder, 'Scenes', 'main.zerel'), 'utf8'));
    scene.objects = Array.from({ length: count }, (_, i) => ({
      ...structuredClone(cube), id: i + 1, name: `Cube ${i + 1}`,
      transform: { ...cube.transform, position: centre(i + 1) },
    }));
    const name = `large-${count}.zerel`;
    fs.writeFileSync(path.join(folder, 'Scenes', name), JSON.stringify(scene, null, 2));
    const before = (await call('zerel_get_status')).rendered_frames;
    await call('zerel_scene_open', { path: `Scenes/${name}`, discard_unsaved: true });
    const opened = Date.now();
    let framed;
    const times = [];
    // Until a second after its first frame, and at least three seconds after the opening.
    while (framed === undefined || Date.now() - framed < 1000 || Date.now() - opened < 3000) {
      const { status, took } = await timedStatus(call);
      times.push(took);
      assert.equal(status.objects, count);
      assert.equal(status.dirty, false, 'the scene is as saved');
      if (framed === undefined && status.rendered_frames > before) framed = Date.now();
      if (Date.now() - opened > hangLimitMs) throw new Error(`no frame of ${count} cubes`);
    }
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    console.log(`${count} cubes: ${times.length} status calls, median ${median.toFixed(1)} ms, slowest ` +
      `${times[times.length - 1].toFixed(1)} ms, first frame ${framed - opened} ms after opening`);
    assert.ok(median < kStatusLimitMs, `the status calls after opening ${count} cubes took ${median} ms (median)`);
    // An edit and its undo: the scene differs from its saved state, then is the same again.
    await call('zerel_object_create', { object: { name: 'Extra', primitive: 'Sphere' } });
    assert.equal((await timedStatus(call)).status.dirty, true);
    await call('zerel_history', { action: 'undo' });
    assert.equal((await timedStatus(call)).status.dirty, false);
    if (!pages) continue;

    const seen = new Set();
    for (let offset = 0; offset !== null;) {
      const page = await call('zerel_object_list', { offset, limit: 100 });
      assert.equal(page.total, count);
      for (const { id, name: entity, world_bounds: bounds } of page.items) {
        assert.ok(!seen.has(id), `entity ${id} listed twice`);
        seen.add(id);
        assert.equal(entity, `Cube ${id}`);
        bounds.min.forEach((low, axis) => assert.ok(Math.abs((low + bounds.max[axis]) / 2 - centre(id)[axis]) < 1e-3,
          `entity ${id} bounds ${JSON.stringify(bounds)} centred on ${centre(id)}`));
      }
      offset = page.next_offset;
    }
    assert.equal(seen.size, count);
  }
}

await runParts({ textThatIsNotUtf8, controlCharactersInPaths, requestLineTexts, importSourceRefusals,
  decoderReasonsAreUtf8, largeSceneStatusAndPages },
  { clients, root, passed: 'door tests passed' });
