// make bench's runner (scripts/run-benchmarks.sh) on fake benchmarks in a build folder of its own: each
// benchmark is announced with its place and the run's time so far; one that passes, reports an error,
// exits non-zero, leaves a process behind or outlives its watchdog is named as such, and the run fails;
// a benchmark stopped by its watchdog or the run stopped by a signal leaves no process running.
// Usage: node run_benchmarks_test.mjs <fake_benchmark>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const fakeBenchmark = path.resolve(process.argv[2] ?? '');
assert.ok(fs.existsSync(fakeBenchmark), 'usage: run_benchmarks_test.mjs <fake_benchmark>');
const runner = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'run-benchmarks.sh');
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-make-bench-'));

// The ids of the live processes that carry a mark of the run with id `runnerPid` (the runner puts its
// own id in every mark it hands out).
function marked(runnerPid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      if (environ.some((line) => new RegExp(`^ZEREL_BENCH_RUN=bench_\\w+-${runnerPid}-`).test(line))) {
        found.push(Number(entry));
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// Whatever the runs left when an assertion fails is killed as the test ends.
const runners = [];
process.on('exit', () => {
  for (const pid of runners.flatMap(marked)) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
});

// A build folder whose bench/ holds the named fakes: a shell script body, or null for the compiled
// fake benchmark that starts an editor stand-in in a group of its own.
function buildFolder(name, fakes) {
  const bench = path.join(root, name, 'bench');
  fs.mkdirSync(bench, { recursive: true });
  for (const [fake, body] of fakes) {
    const file = path.join(bench, fake);
    if (body === null) fs.symlinkSync(fakeBenchmark, file);
    else fs.writeFileSync(file, `#!/bin/sh\nreport=\${1#--benchmark_out=}\n${body}\n`, { mode: 0o755 });
  }
  fs.mkdirSync(path.join(root, name, 'pids'));
  return path.join(root, name);
}

const report = (runs) => `echo '${JSON.stringify({ benchmarks: runs })}' > "$report"`;
// An editor in a session of its own, known once it runs sleep (the runner names what it kills).
const leaveEditor = [
  'setsid sleep 600 &',
  'editor=$!',
  'until [ "$(cat /proc/$editor/comm 2>/dev/null)" = sleep ]; do sleep 0.05; done',
  'echo $editor > "$ZEREL_FAKE_BENCH_PIDS/$(basename "$0")"',
].join('\n');

// Fake, its body, the lines the run prints about it (null: none starting "!! <fake>").
const cases = [
  ['bench_a_passes', report([{ name: 'BM_Fine', error_occurred: false }]), null],
  ['bench_b_reports_an_error', report([{ name: 'BM_Device', error_occurred: true, error_message: 'no device' }]),
    ['!! bench_b_reports_an_error reported an error: BM_Device: no device']],
  ['bench_c_exits_3', 'exit 3', ['!! bench_c_exits_3 failed with exit status 3']],
  ['bench_d_leaves_an_editor', leaveEditor,
    ['!! bench_d_leaves_an_editor left 1 processes running, now killed: 1 sleep']],
  // No handler: the watchdog's SIGTERM ends the benchmark, and its editor is left to the runner.
  ['bench_e_outlives_its_watchdog', `${leaveEditor}\nexec sleep 600`,
    ['!! bench_e_outlives_its_watchdog left 1 processes running, now killed: 1 sleep',
      '!! bench_e_outlives_its_watchdog was stopped after 3 s: it did not finish (BENCH_TIMEOUT sets the limit)']],
  // The benchmark's handler stops its editor's group, killing it when it ignores SIGTERM.
  ['bench_f_stops_its_editor', null,
    ['!! bench_f_stops_its_editor was stopped after 3 s: it did not finish (BENCH_TIMEOUT sets the limit)']],
  ['bench_g_kills_its_stuck_editor', null,
    ['!! bench_g_kills_its_stuck_editor was stopped after 3 s: it did not finish (BENCH_TIMEOUT sets the limit)']],
];

// The editors' ids the fakes wrote, all gone by now (an unreaped one counts as gone).
function assertEditorsGone(build) {
  for (const file of fs.readdirSync(path.join(build, 'pids'))) {
    const pid = fs.readFileSync(path.join(build, 'pids', file), 'utf8').trim();
    let state = 'gone';
    try {
      state = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0];
    } catch {
      // gone
    }
    assert.ok(state === 'gone' || state === 'Z', `the editor of ${file} (${pid}) is still running: ${state}`);
  }
}

{
  const build = buildFolder('each', cases.map(([fake, body]) => [fake, body]));
  const pids = path.join(build, 'pids');
  const run = spawnSync('bash', [runner, build], {
    encoding: 'utf8',
    env: { ...process.env, BENCH_TIMEOUT: '3', ZEREL_FAKE_BENCH_PIDS: pids },
  });
  runners.push(run.pid);
  const lines = run.stdout.split('\n');
  const context = `output:\n${run.stdout}${run.stderr}`;
  assert.equal(run.status, 1, context);
  cases.forEach(([fake, , expected], index) => {
    assert.match(lines.find((line) => line.includes(`] ${fake} `)) ?? '',
      new RegExp(`^== \\[${index + 1}/${cases.length}\\] ${fake} \\(\\d+:\\d\\d:\\d\\d so far\\)$`), context);
    const said = lines.filter((line) => line.startsWith(`!! ${fake} `));
    assert.deepEqual(said, expected ?? [], `${fake}: ${context}`);
  });
  assert.match(run.stdout, new RegExp(`\\n== all ${cases.length} benchmarks: \\d+ s wall time \\(\\d+:\\d\\d:\\d\\d\\), ${cases.length - 1} failed\\n`), context);
  assert.equal(fs.readdirSync(pids).length, 4, `every fake that starts an editor wrote its id: ${context}`);
  assertEditorsGone(build);
}

// The run stopped while a benchmark runs: the benchmark and its editor stop, and the run ends as the
// signal would have ended it.
for (const [signal, status] of [['SIGTERM', 143], ['SIGINT', 130], ['SIGHUP', 129]]) {
  const build = buildFolder(signal, [['bench_stopped_with_the_run', null]]);
  const pids = path.join(build, 'pids');
  const run = spawn('bash', [runner, build], {
    env: { ...process.env, BENCH_TIMEOUT: '600', ZEREL_FAKE_BENCH_PIDS: pids },
  });
  runners.push(run.pid);
  let output = '';
  run.stdout.on('data', (bytes) => { output += bytes; });
  run.stderr.on('data', (bytes) => { output += bytes; });
  const ended = new Promise((resolve) => run.on('exit', (code) => resolve(code)));
  for (let waited = 0; fs.readdirSync(pids).length === 0; waited += 50) {
    assert.ok(waited < 60000, `the fake started no editor: ${output}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(marked(run.pid).length >= 2, 'the benchmark and its editor carry the run\'s mark');
  run.kill(signal);
  assert.equal(await ended, status, output);
  assert.match(output, new RegExp(`!! the run was stopped by ${signal} during bench_stopped_with_the_run`), output);
  assert.deepEqual(marked(run.pid), [], `${signal}: processes of the run are left: ${output}`);
  assertEditorsGone(build);
}

fs.rmSync(root, { recursive: true, force: true });
console.log('make bench runner: ok');
