// The running headless editor's TCP endpoint with hostile and crowded neighbours, over raw sockets: a
// hundred connections that send half a line and reconnect at once, from another user where the test
// runs as root, while the owner's calls are answered; and sixteen honest clients at once, each told when
// the editor is busy instead of finding its connection closed without a word; and the numbers the stdio
// bridge hands on, compared with the raw line.
// Usage: node endpoint_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { Client, StdioClientTransport, startHeadlessEditor, until, scriptPaths, initProject, runParts } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-mcp-endpoint-');
const clients = [];
const busy = 'Editor is busy: too many requests at once; this request was not run, retry shortly';

async function startEditor(name) {
  const folder = initProject(cli, path.join(root, name), '--empty');
  const started = await startHeadlessEditor({ editor, root, folder, size: '640x400', name: `zerel-endpoint-${name}` });
  clients.push(started.client);
  await started.status();  // the endpoint serves
  const runtime = path.join(root, `run-${name}`);
  const file = fs.readdirSync(runtime).find((entry) => /^zerel-mcp-\d+-\w{6}\.json$/.test(entry));
  assert.ok(file, `no session file in ${runtime}`);
  const { port, token, pid } = JSON.parse(fs.readFileSync(path.join(runtime, file), 'utf8'));
  return { ...started, port, token, pid };
}

// One call on its own connection: the reply line, or '' when the connection closed without one.
function rawCall(port, line) {
  return new Promise((resolve) => {
    let text = '';
    const socket = net.connect(port, '127.0.0.1', () => socket.write(line));
    socket.on('data', (chunk) => { text += chunk; });
    socket.on('error', () => {});
    socket.on('close', () => resolve(text.split('\n')[0]));
  });
}

const statusLine = (token) => `${JSON.stringify({ token, name: 'zerel_get_status', arguments: {} })}\n`;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The attackers' program: `count` connections that each send half a line and wait; each one closed is
// opened again at once. On "stop" on standard input it prints what its connections heard.
const attacker = `
const net = require('node:net');
const [port, count] = process.argv.slice(1).map(Number);
const heard = { busy: 0, timedOut: 0, other: 0, silent: 0 };
let stopping = false;
function open() {
  if (stopping) return;
  let text = '';
  const socket = net.connect(port, '127.0.0.1', () => socket.write('{"token":"'));
  socket.on('data', (chunk) => { text += chunk; });
  socket.on('error', () => {});
  socket.on('close', () => {
    if (text.includes('Editor is busy')) heard.busy++;
    else if (text.includes('Resource temporarily unavailable')) heard.timedOut++;
    else if (text) heard.other++;
    else if (!stopping) heard.silent++;
    open();
  });
}
for (let i = 0; i < count; i++) open();
process.stdin.on('data', () => { stopping = true; console.log(JSON.stringify(heard)); process.exit(0); });
`;

function startAttackers(port, count) {
  // Another user where the test may start one: the nobody account.
  const other = process.getuid?.() === 0 ? { uid: 65534, gid: 65534 } : {};
  const child = spawn(process.execPath, ['-e', attacker, String(port), String(count)],
    { ...other, cwd: '/', stdio: ['pipe', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  const stop = async () => {
    const ended = new Promise((resolve) => child.once('close', resolve));
    child.stdin.write('stop\n');
    await ended;
    return JSON.parse(output);
  };
  return { stop, otherUser: 'uid' in other };
}

// A hundred half-line connections, reopened at once, from another user: the owner's calls get through,
// through raw lines and through the stdio bridge, and the attackers are turned away with a reason.
async function halfLinesFromAnotherUser() {
  const { port, token, call } = await startEditor('half-lines');
  const attack = startAttackers(port, 100);
  await pause(1000);  // the hundred connections are open
  const calls = 100;
  let answered = 0;
  const replies = new Map();
  for (let i = 0; i < calls; i++) {
    const reply = await rawCall(port, statusLine(token));
    if (reply.startsWith('{"ok":true,')) answered++;
    else replies.set(reply, (replies.get(reply) ?? 0) + 1);
    await pause(50);
  }
  const bridged = await call('zerel_get_status');
  const heard = await attack.stop();
  console.log(`owner answered ${answered} of ${calls}; other user: ${attack.otherUser}; attackers heard ${JSON.stringify(heard)}`);
  assert.ok(answered >= calls * 0.95, `only ${answered} of ${calls} answered: ${JSON.stringify([...replies])}`);
  assert.equal(typeof bridged.objects, 'number');
  assert.equal(heard.silent, 0, 'connections closed without a reply');
  assert.ok(heard.busy + heard.timedOut > 0, JSON.stringify(heard));
}

// The editor's request threads, by id.
const requestThreads = (pid) => fs.readdirSync(`/proc/${pid}/task`)
  .filter((task) => { try { return fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim() === 'zerel-mcp-reque'; } catch { return false; } })
  .sort();

// Sixteen clients at once, twice the request threads: every call ends in a right answer, those over the
// cap after being told the editor is busy and trying again 0.2 s later; none finds its connection closed
// without a reply. The request threads stay for the calls after them: no call waits for a new one.
async function honestClientsOverTheCap() {
  const { port, token, pid } = await startEditor('honest');
  const tally = { answered: 0, busy: 0, silent: 0, other: [] };
  const client = async () => {
    for (let done = 0; done < 10;) {
      const reply = await rawCall(port, statusLine(token));
      if (reply.startsWith('{"ok":true,')) {
        tally.answered++;
        done++;
      } else if (reply === JSON.stringify({ error: busy, ok: false })) {
        tally.busy++;
        await pause(200);
      } else if (!reply) {
        tally.silent++;
        await pause(200);
      } else {
        tally.other.push(reply);
        done++;
      }
    }
  };
  await Promise.all(Array.from({ length: 16 }, client));
  console.log(`honest clients: ${JSON.stringify(tally)}`);
  assert.deepEqual(tally.other, []);
  assert.equal(tally.silent, 0);
  assert.equal(tally.answered, 160);
  // One made for a call that came while all eight ended their last ones is not kept.
  await until(async () => requestThreads(pid).length <= 8, 'at most eight request threads kept');
  const kept = requestThreads(pid);
  assert.ok(kept.length >= 1, 'request threads kept');
  for (let call = 0; call < 20; call++) assert.ok((await rawCall(port, statusLine(token))).startsWith('{"ok":true,'));
  assert.deepEqual(requestThreads(pid), kept, 'the calls one after another took the kept threads');
}

// The stdio bridge hands on the editor's numbers as the editor wrote them: the scene's and the camera's
// widened 32-bit floats (the sun's 0.91 colour among them) read the same through the bridge as on the
// raw line, in the text item and in the structured answer.
async function bridgePassesNumbersAsWritten() {
  const { port, token, raw } = await startEditor('numbers');
  for (const tool of ['zerel_scene_get', 'zerel_camera_get']) {
    const line = await rawCall(port, `${JSON.stringify({ token, name: tool, arguments: {} })}\n`);
    assert.ok(line.startsWith('{"ok":true,"value":'), line);
    const written = line.slice('{"ok":true,"value":'.length, -1);
    const bridged = await raw(tool);
    assert.equal(bridged.isError, false, JSON.stringify(bridged));
    assert.equal(bridged.content[0].text, written, tool);
    assert.deepEqual(bridged.structuredContent, JSON.parse(written), tool);
  }
  const line = await rawCall(port, `${JSON.stringify({ token, name: 'zerel_scene_get', arguments: {} })}\n`);
  assert.ok(line.includes('0.9100000262260437'), `the sun's widened colour on the raw line: ${line.slice(0, 400)}`);
}

// An editor that closes while it plays an agent's input passes has run part of that call: the agent is
// told so, with the text that says to look before retrying, on both roads: the stdio bridge, which does
// not answer after ten seconds of retries that no editor is running as if the call had never reached one,
// and the headless editor's own standard input, which answers before it exits.
async function unfinishedCallOfAClosingEditor() {
  const closedText = 'Editor request timed out or the editor closed; inspect current state before retrying a mutation';
  // About half a minute of passes at 60 frames a second: the close comes while they play.
  const passes = { events: Array(7).fill({ wait: 240 }) };
  const { call, pid } = await startEditor('closing');
  const transport = new StdioClientTransport({
    command: editor, args: ['--mcp-stdio', '--registry', path.join(root, 'run-closing')], stderr: 'ignore',
  });
  const agent = new Client({ name: 'zerel-endpoint-bridge', version: '1.0.0' });
  await agent.connect(transport);
  clients.push(agent);
  const exited = (id) => until(() => { try { process.kill(id, 0); return false; } catch { return true; } },
    'the editor to exit');

  const asked = Date.now();
  const bridged = agent.callTool({ name: 'zerel_ui_input', arguments: passes });
  await pause(1500);
  await call('zerel_editor_close', { discard_unsaved: true }).catch(() => {});
  await exited(pid);
  const answer = await bridged;
  assert.equal(answer.isError, true, JSON.stringify(answer));
  assert.deepEqual(JSON.parse(answer.content[0].text), { error: closedText }, 'through the bridge');
  assert.ok(Date.now() - asked < 20000, 'answered without the retries of a call that never ran');

  const own = await startEditor('closing-own');
  const direct = own.raw('zerel_ui_input', passes);
  await pause(1500);
  const closing = await rawCall(own.port, `${JSON.stringify({ token: own.token, name: 'zerel_editor_close',
    arguments: { discard_unsaved: true } })}\n`);
  assert.ok(closing.startsWith('{"ok":true'), closing);
  const directAnswer = await direct;
  assert.equal(directAnswer.isError, true, JSON.stringify(directAnswer));
  assert.deepEqual(JSON.parse(directAnswer.content[0].text), { error: closedText }, 'on standard input');
}

await runParts({ halfLinesFromAnotherUser, honestClientsOverTheCap, bridgePassesNumbersAsWritten,
  unfinishedCallOfAClosingEditor }, { clients, root, passed: 'endpoint tests passed' });
