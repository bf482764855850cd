// An agent's get_status round trip through `zerel_editor --headless --mcp-stdio` with the MCP SDK
// client, beside the same call over the editor's TCP endpoint, in interleaved rounds; and the
// editor's CPU time per call by thread, lavapipe's threads included (a query paints nothing).
//
//   node bench/mcp_stdio_round_trip.mjs build/editor/zerel_editor build/cli/zerel_cli
//
// ZEREL_ROUND_CALLS (default 50) calls per round, ZEREL_ROUNDS (default 3) rounds of each road; each
// round prints the median and the 90th percentile.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const sdk = new URL('../editor/tests/mcp-client/node_modules/@modelcontextprotocol/sdk/dist/esm/client/', import.meta.url);
const { Client } = await import(new URL('index.js', sdk));
const { StdioClientTransport } = await import(new URL('stdio.js', sdk));

const [editor, cli] = process.argv.slice(2).map((file) => path.resolve(file ?? ''));
if (!fs.existsSync(editor) || !fs.existsSync(cli)) {
  console.error('usage: node bench/mcp_stdio_round_trip.mjs <zerel_editor> <zerel_cli>');
  process.exit(2);
}
const calls = Number(process.env.ZEREL_ROUND_CALLS ?? 50);
const rounds = Number(process.env.ZEREL_ROUNDS ?? 3);

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-stdio-bench-'));
const project = path.join(root, 'project');
const runtime = path.join(root, 'run');
fs.mkdirSync(runtime);
const init = spawnSync(cli, ['init', project], { encoding: 'utf8' });
if (init.status !== 0) throw new Error(`zerel_cli init: ${init.stderr}`);

// ZEREL_EDITOR_CPUS (as taskset -c takes them) pins the editor alone, beside busy loops pinned there,
// with the client on other cores.
const pinned = process.env.ZEREL_EDITOR_CPUS;
const editorArgs = ['--headless', '--mcp-stdio', '--project', project];
const transport = new StdioClientTransport({
  command: pinned ? 'taskset' : editor,
  args: pinned ? ['-c', pinned, editor, ...editorArgs] : editorArgs,
  env: { ...process.env, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: path.join(root, 'config') },
  stderr: 'ignore',
});
const client = new Client({ name: 'stdio-round-trip', version: '1.0.0' });
await client.connect(transport);
const status = async () => {
  const answer = await client.callTool({ name: 'zerel_get_status', arguments: {} });
  if (answer.isError) throw new Error(JSON.stringify(answer).slice(0, 400));
  return answer.structuredContent;
};
// Settled: the start scene drawn, then a quiet moment.
while (((await status()).rendered_frames ?? 0) === 0) await new Promise((go) => setTimeout(go, 100));
await new Promise((go) => setTimeout(go, 3000));

// CPU seconds by thread kind; threads that ended (the request threads) are the process's remainder.
const pid = transport.pid;
const ticks = (statLine) => {
  const fields = statLine.slice(statLine.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
};
const kindOf = (name) => (name.startsWith('llvmpipe') ? 'lavapipe' : name.startsWith('zerel-mcp-stdio') ? 'bridge'
  : name.startsWith('zerel-mcp-liste') ? 'listener' : name === path.basename(editor).slice(0, 15) ? 'main' : 'other');
const cpu = () => {
  const kinds = { total: ticks(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')) };
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
      const kind = kindOf(name);
      kinds[kind] = (kinds[kind] ?? 0) + ticks(fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8'));
    } catch { /* the thread ended meanwhile */ }
  }
  return kinds;
};

const descriptorFile = fs.readdirSync(runtime).find((file) => /^zerel-mcp-\d+-\w{6}\.json$/.test(file));
const descriptor = JSON.parse(fs.readFileSync(path.join(runtime, descriptorFile), 'utf8'));
const line = `${JSON.stringify({ name: 'zerel_get_status', token: descriptor.token })}\n`;
const overTcp = () => new Promise((resolve, reject) => {
  const socket = net.connect(descriptor.port, '127.0.0.1');
  let reply = '';
  socket.on('connect', () => socket.write(line));
  socket.on('data', (chunk) => {
    reply += chunk;
    if (reply.endsWith('\n')) {
      socket.end();
      if (!reply.startsWith('{"ok":true')) reject(new Error(reply.slice(0, 400)));
      else resolve();
    }
  });
  socket.on('error', reject);
});

const roads = { stdio: status, tcp: overTcp };
const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
try {
  for (let round = 1; round <= rounds; round++) {
    for (const [road, call] of Object.entries(roads)) {
      const times = [];
      const before = cpu();
      for (let i = 0; i < calls; i++) {
        const began = process.hrtime.bigint();
        await call();
        times.push(Number(process.hrtime.bigint() - began) / 1e6);
      }
      const after = cpu();
      const used = Object.fromEntries(Object.keys(after).map((kind) => [kind, after[kind] - (before[kind] ?? 0)]));
      used['ended (request threads)'] = used.total - Object.entries(used)
        .filter(([kind]) => kind !== 'total').reduce((sum, [, seconds]) => sum + seconds, 0);
      const perCall = Object.entries(used).map(([kind, seconds]) => `${kind} ${(seconds / calls * 1000).toFixed(2)}`);
      console.log(`round ${round} ${road}: median ${quantile(times, 0.5).toFixed(3)} ms, p90 ${quantile(times, 0.9).toFixed(3)} ms,`
        + ` min ${Math.min(...times).toFixed(3)} ms;`
        + ` editor CPU ms per call: ${perCall.join(', ')}`);
    }
  }
} finally {
  transport._process?.stdin.end();  // the editor ends when its standard input does
  await new Promise((go) => (transport._process ? transport._process.once('close', go) : go()));
  fs.rmSync(root, { recursive: true, force: true });
}
