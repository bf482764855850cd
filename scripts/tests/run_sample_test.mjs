// make run's main job (scripts/run.sh) on build folders of its own, without a display. With no gameplay
// toolchain on PATH it makes the default (C#) sample, says Play needs cargo or dotnet and keeps only the
// viewport picture. With cargo, beside a C# sample of an earlier run, it makes a Rust sample, shows its
// build, plays it headless and keeps a frame while playing, which differs from the viewport picture; both
// paths end the output.
// Usage: node run_sample_test.mjs <zerel_cli> <zerel_editor> [<cargo>]
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { decodePng, distinctColours } from '../../editor/tests/mcp-client/capture_pixels.mjs';
import { selectedParts } from '../../editor/tests/mcp-client/test_parts.mjs';

const [cli, editor, cargo] = process.argv.slice(2).map((arg) => (arg ? path.resolve(arg) : ''));
assert.ok(fs.existsSync(cli) && fs.existsSync(editor),
  'usage: run_sample_test.mjs <zerel_cli> <zerel_editor> [<cargo>]');
const runScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'run.sh');
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-make-run-'));

// A build folder of its own for each part: run.sh finds the programs where the build puts them.
function buildFolder(name) {
  const build = path.join(root, name);
  fs.mkdirSync(build);
  fs.symlinkSync(path.dirname(cli), path.join(build, 'cli'));
  fs.symlinkSync(path.dirname(editor), path.join(build, 'editor'));
  return build;
}

// The pictures' size: smaller than make run's own, which a CPU renderer traces sooner, and wide enough
// that the viewport's header keeps one row (the frame while playing keeps the viewport's size).
const size = [960, 540];

function run(build, searchPath) {
  const runtime = path.join(build, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = { ...process.env, PATH: searchPath, XDG_CONFIG_HOME: path.join(build, 'config'),
    XDG_RUNTIME_DIR: runtime, CARGO_NET_OFFLINE: 'true', ZEREL_SAMPLE_VIEWPORT: `${size[0]}x${size[1]}` };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync('bash', [runScript, build], { env, encoding: 'utf8', maxBuffer: 64 << 20 });
  const output = result.stdout + result.stderr;
  assert.equal(result.status, 0, output);
  return { output, lines: result.stdout.trim().split('\n') };
}

const onPath = (program, searchPath) =>
  searchPath.split(':').some((folder) => folder && fs.existsSync(path.join(folder, program)));

function backendOf(sample) {
  const manifest = JSON.parse(fs.readFileSync(path.join(sample, 'zerel-project.json'), 'utf8'));
  return manifest.script_backend ?? 'csharp';
}

function picture(file) {
  const decoded = decodePng(fs.readFileSync(file));
  assert.ok(distinctColours(decoded) > 16, `${file} shows a scene, not a cleared target`);
  return decoded;
}

function differingShare(a, b) {
  let differing = 0;
  for (let i = 0; i < a.pixels.length; i += 4)
    if (a.pixels.readUInt32BE(i) !== b.pixels.readUInt32BE(i)) differing++;
  return differing / (a.pixels.length / 4);
}

// The framed viewport at the size run.sh asks for and the same view path traced, each printed after a
// line saying what it shows; the pictures that follow them in `lines` are returned.
function framedPictures(build, lines) {
  const viewport = path.join(build, 'sample-viewport.png');
  const window = path.join(build, 'sample-editor.png');
  const traced = path.join(build, 'sample-path-traced.png');
  const at = lines.indexOf(viewport);
  assert.ok(at > 0 && lines[at - 1].startsWith('The start scene, every entity in view'), lines.join('\n'));
  assert.match(lines[at + 1], /^The whole editor, its panels around that view, \d+×\d+/);
  assert.equal(lines[at + 2], window, lines.join('\n'));
  assert.equal(lines[at + 4], traced, lines.join('\n'));
  assert.match(lines[at + 3], /^The same view path traced, \d+ samples a pixel/);
  const [edited, whole, rendered] = [picture(viewport), picture(window), picture(traced)];
  assert.deepEqual([edited.width, edited.height], size);
  assert.ok(whole.width > size[0] && whole.height > size[1], 'the window holds the viewport and its panels');
  assert.deepEqual([rendered.width, rendered.height], size);
  assert.ok(differingShare(edited, rendered) > 0.25, 'the path-traced picture is not the raster one');
  return { edited, rest: lines.slice(at + 5) };
}

function defaultSampleWithoutToolchain() {
  const searchPath = process.env.PATH.split(':').filter((folder) => !onPath('cargo', folder)).join(':');
  if (onPath('dotnet', searchPath)) {
    console.log('SKIP: dotnet is on PATH, so run.sh never lacks a toolchain here');
    return;
  }
  if (!onPath('bash', searchPath) || !onPath('python3', searchPath)) {
    console.log('SKIP: cargo shares its folder with bash or python3, so it cannot be hidden from PATH');
    return;
  }
  const build = buildFolder('no-toolchain');
  const { output, lines } = run(build, searchPath);
  const note = 'Note: Play needs cargo (1.85 or newer) or dotnet on PATH, and neither is';
  assert.ok(output.includes(note), output);
  assert.equal(backendOf(path.join(build, 'sample-project')), 'csharp');
  assert.deepEqual(framedPictures(build, lines).rest, [], output);
  // The levels of detail show one summary line for the model; its parts' lines are kept in a file.
  const lods = path.join(build, 'sample-lods.txt');
  assert.ok(lines.includes(`Levels of detail of every part: ${lods}`), output);
  assert.ok(!lines.some((line) => line.startsWith('  part ')), output);
  assert.match(fs.readFileSync(lods, 'utf8'), /^ {2}part \d+ Spring_Link__0_Parts_1 \/ 2: /m);
  assert.equal(fs.existsSync(path.join(build, 'sample-playing.png')), false, 'nothing was played');
}

function rustSampleBesideCsharp() {
  if (!cargo) {
    console.log('SKIP: cargo was not found when the tests were configured');
    return;
  }
  const searchPath = `${path.dirname(cargo)}:${process.env.PATH}`;
  if (onPath('dotnet', searchPath)) {
    console.log('SKIP: dotnet is on PATH, so run.sh keeps a C# sample here');
    return;
  }
  // The C# sample an earlier run made without cargo stays; the Rust one is made beside it.
  const build = buildFolder('cargo');
  const kept = path.join(build, 'sample-project');
  assert.equal(spawnSync(cli, ['init', kept]).status, 0);
  const { output, lines } = run(build, searchPath);
  const sample = path.join(build, 'sample-project-rust');
  assert.ok(output.includes(`${kept} has C# gameplay and dotnet is not on PATH; cargo `), output);
  assert.ok(output.includes(`is: using the Rust sample ${sample} beside it`), output);
  assert.equal(backendOf(kept), 'csharp');
  assert.equal(backendOf(sample), 'rust');
  assert.match(output, /Compiling .*RustScripts/, 'the build shows its progress lines');
  assert.match(output, /Playing the sample headless for a few seconds \(Rust gameplay, cargo \d/);
  const playing = path.join(build, 'sample-playing.png');
  const { edited, rest } = framedPictures(build, lines);
  assert.equal(rest.at(-1), playing, output);
  const played = picture(playing);
  assert.deepEqual([played.width, played.height], [edited.width, edited.height]);
  const share = differingShare(edited, played);
  assert.ok(share > 0.25, `the frame while playing differs from the viewport in ${share} of its pixels`);
}

// The parts, run in this order; ZEREL_MCP_PART names one of them, so that ctest runs them side by side.
const parts = { defaultSampleWithoutToolchain, rustSampleBesideCsharp };

try {
  for (const [name, part] of selectedParts(parts)) {
    console.log(`part: ${name}`);
    part();
  }
  console.log('PASS: make run on sample projects');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
