// What an agent reads back from the running program, driven by the official MCP SDK client: the effect
// file example of docs/ is written as it stands, a failed call's Console entry names its reason and leaves the
// user's bottom tab as it is, and the
// bridge started with the SDK's default environment
// (no XDG_RUNTIME_DIR) finds an editor registered in the user's runtime folder.
// Usage: node agent_answers_test.mjs <path to zerel_editor> <path to zerel_editor_runtime_root>
// The second program is zerel_editor whose per-user runtime folders lie under the folder given as its
// first argument instead of /run/user.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { capture } from './capture_pixels.mjs';
import { Client, StdioClientTransport, endInput, selectedParts, startHeadlessEditor, until, initProject } from './test_parts.mjs';

const editor = path.resolve(process.argv[2] ?? '');
const runtimeRootEditor = path.resolve(process.argv[3] ?? '');
assert.ok(fs.existsSync(editor), `zerel_editor not found at ${editor}`);
assert.ok(fs.existsSync(runtimeRootEditor), `zerel_editor_runtime_root not found at ${runtimeRootEditor}`);
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-mcp-answers-'));
const children = [];

const project = (name) => initProject(path.join(path.dirname(editor), '..', 'cli', 'zerel_cli'), path.join(root, name), '--empty');

// The effect file the docs show: its fountain is written as it stands; with the burst above the capacity
// the write is refused with the rule's message. Both calls' Console entries are ordinary ones: the refused
// call's names the reason, and the dock stays on the tab the user chose.
async function failedCallIsLoggedWithItsReason() {
  const { client, raw, call } = await startHeadlessEditor({
    editor, root, folder: project('logs'), size: '1280x800', name: 'zerel-answers-test',
  });
  // 1280×800 layout: the dock's Assets tab, picked by the user.
  const assetsTab = [250, 517];
  await call('zerel_ui_input', { events: [{ wait: 3 }, { click: assetsTab }, { wait: 2 }] });
  const page = fs.readFileSync(path.join(import.meta.dirname, '..', '..', '..', 'docs', 'effects.md'), 'utf8');
  const fountain = page.match(/```json\n([\s\S]*?)```/)[1];
  const written = await call('zerel_project_write_file', { path: 'Effects/fountain.zerelfx', text: fountain });
  assert.equal(written.path, 'Effects/fountain.zerelfx');
  const broken = JSON.parse(fountain);
  broken.emitters[0].burst = 600;
  const refused = await raw('zerel_project_write_file', {
    path: 'Effects/broken.zerelfx', text: JSON.stringify(broken, null, 2),
  });
  assert.equal(refused.isError, true, JSON.stringify(refused));
  assert.equal(JSON.parse(refused.content[0].text).error,
    'Validating the effect: Emitter 0: Capacity must be 1..=4096 and burst <= capacity');

  const { logs } = await call('zerel_logs_get', { limit: 300 });
  const calls = logs.filter((log) => log.message.startsWith('MCP zerel_project_write_file'))
    .map((log) => [log.message, log.error]);
  const reason = 'Validating the effect: Emitter 0: Capacity must be 1..=4096 and burst <= capacity';
  assert.deepEqual(calls, [['MCP zerel_project_write_file: completed', false],
    [`MCP zerel_project_write_file: failed: ${reason}`, false]]);
  await call('zerel_ui_input', { events: [{ move: [600, 300] }, { wait: 3 }] });
  const { decoded } = await capture(client, { scope: 'window' });
  const at = (assetsTab[1] - 7) * decoded.width + assetsTab[0];
  assert.deepEqual([...decoded.pixels.subarray(at * 4, at * 4 + 3)], [36, 63, 99], 'the Assets tab is not shown');

  // A call its arguments' check refuses before it is queued leaves its line too.
  const misnamed = await raw('zerel_object_update', { id: 1, patch: {}, colour: 'red' });
  assert.equal(misnamed.isError, true, JSON.stringify(misnamed));
  const refusal = JSON.parse(misnamed.content[0].text).error;
  const lines = (await call('zerel_logs_get', { limit: 300 })).logs.map((log) => log.message);
  assert.ok(lines.includes(`MCP zerel_object_update: failed: ${refusal}`), JSON.stringify(lines));
  await endInput(client);
  await client.close();
}

// Exactly the variables the SDK's StdioClientTransport passes when the client names none.
function sdkDefaultEnvironment() {
  const defaults = { HOME: os.homedir(), LOGNAME: os.userInfo().username, PATH: '/usr/bin:/bin',
    SHELL: '/bin/sh', TERM: 'xterm', USER: os.userInfo().username };
  return Object.fromEntries(Object.entries(defaults).map(([name, value]) => [name, process.env[name] ?? value]));
}


// One asset whose name is not UTF-8 is left out of the asset listing and named once in the Console, with
// U+FFFD in its place; every other asset is still listed.
async function assetListingSkipsANameThatIsNotUtf8() {
  const folder = project('names');
  fs.mkdirSync(path.join(folder, 'Assets'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Assets', 'valid.png'), '');
  fs.writeFileSync(Buffer.concat([Buffer.from(path.join(folder, 'Assets', 'caf')), Buffer.from([0xe9]),
                                  Buffer.from('.png')]), '');
  const { client, call } = await startHeadlessEditor({
    editor, root, folder, size: '1280x800', name: 'zerel-answers-test',
  });
  const listed = (await call('zerel_asset_list', {})).items.map((item) => item.path ?? item);
  assert.ok(listed.includes('Assets/valid.png'), JSON.stringify(listed));
  assert.ok(!listed.some((item) => String(item).includes('caf')), JSON.stringify(listed));
  await call('zerel_asset_list', {});  // a rescan reports nothing new
  const skipped = (await call('zerel_logs_get', { errors_only: true, limit: 300 })).logs
    .filter((log) => log.message.startsWith('Listing assets'));
  assert.deepEqual(skipped.map((log) => log.message),
    ['Listing assets: skipped Assets/caf\uFFFD.png: its name is not UTF-8']);
  await endInput(client);
  await client.close();
}

async function bridge(runtimeRoot, args = []) {
  const transport = new StdioClientTransport({
    command: runtimeRootEditor, args: [runtimeRoot, '--mcp-stdio', ...args], env: sdkDefaultEnvironment(),
    stderr: 'ignore',
  });
  const client = new Client({ name: 'zerel-answers-test', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

// An editor of the desktop session registers in /run/user/<uid> (its XDG_RUNTIME_DIR); the bridge,
// started without that variable, looks there before the temporary folder. A runtime folder that
// others may write to is not trusted.
async function bridgeFindsTheRuntimeFolder() {
  const uid = String(os.userInfo().uid);
  const runtimeRoot = path.join(root, 'run-user');
  const runtime = path.join(runtimeRoot, uid);
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  fs.chmodSync(runtime, 0o700);
  const folder = project('desktop');
  const child = spawn(editor, ['--headless', '--project', folder], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: path.join(root, 'config') }, stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  children.push({ child, exited });
  await until(() => fs.readdirSync(runtime).some((name) => /^zerel-mcp-\d+-\w{6}\.json$/.test(name)),
    `a session file in ${runtime}`, 50);

  for (const args of [[], ['--session', String(child.pid)]]) {
    const client = await bridge(runtimeRoot, args);
    const listed = await client.callTool({ name: 'zerel_list_sessions', arguments: {} });
    assert.ok(listed.structuredContent.sessions.some((session) => session.pid === child.pid),
      JSON.stringify(listed));
    await client.callTool({ name: 'zerel_connect_session', arguments: { pid: child.pid } });
    const status = await client.callTool({ name: 'zerel_get_status', arguments: {} });
    assert.equal(status.isError, false, JSON.stringify(status));
    assert.ok(status.structuredContent.project.endsWith('desktop'), JSON.stringify(status));
    await client.close();
  }

  fs.chmodSync(runtime, 0o777);
  const client = await bridge(runtimeRoot, ['--session', String(child.pid)]);
  const listed = await client.callTool({ name: 'zerel_list_sessions', arguments: {} });
  assert.ok(!listed.structuredContent.sessions.some((session) => session.pid === child.pid), JSON.stringify(listed));
  const refused = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  assert.equal(refused.isError, true);
  assert.ok(JSON.parse(refused.content[0].text).error.startsWith('No matching live ZEREL editor.'),
    JSON.stringify(refused));
  await client.close();
  fs.chmodSync(runtime, 0o700);
}

const parts = { failedCallIsLoggedWithItsReason, assetListingSkipsANameThatIsNotUtf8, bridgeFindsTheRuntimeFolder };

try {
  for (const [name, part] of selectedParts(parts)) {
    console.log(`part: ${name}`);
    await part();
  }
  console.log('PASS: agent answers of zerel_editor');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  for (const { child } of children) child.kill('SIGTERM');
  await Promise.all(children.map(({ exited }) => exited));
  fs.rmSync(root, { recursive: true, force: true });
  process.exit();
}
