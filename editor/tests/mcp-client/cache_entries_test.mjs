// The per-user caches a headless editor reads back, and the textures a project keeps decoded, damaged as
// a failing disk, a copied home folder or another engine version would leave them, and their locks held
// by a stopped process: each case starts a real headless editor on lavapipe with ZEREL_PIPELINE_CACHE_DIR
// at a prepared folder, and its capture must equal a clean cache's pixel for pixel; damaged entries are
// replaced by right ones. A stop signal during a start-up held up by those locks ends the editor.
// Usage: node cache_entries_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { capture, distinctColours, renderedFraction } from './capture_pixels.mjs';
import { endInput, startHeadlessEditor, scriptPaths, initProject, runParts, texturesArrived, until } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-cache-');
// A small window keeps each case's frames cheap on a CPU renderer; the panels around the viewport
// have fixed widths, so this is about the smallest that leaves it a picture worth comparing.
const kSize = '960x640';
const clients = [];

const project = initProject(cli, path.join(root, 'project'));

// One editor on the cache folder `cache` (and `folder`, the shared project unless given): its viewport
// capture and what it wrote on standard error. `beforeEnd` is awaited before its input ends.
async function captureWith(cache, name, { folder = project, beforeEnd = async () => {} } = {}) {
  const editorAt = await startHeadlessEditor({
    editor, root, folder, size: kSize, name: 'zerel-cache-test', keepStderr: true,
    env: { ZEREL_PIPELINE_CACHE_DIR: cache, ZEREL_PREWARM: '0' }, config: path.join(root, `config-${name}`),
  });
  clients.push(editorAt.client);
  const status = await editorAt.status();
  if (status.backend !== 'Vulkan') return null;
  // The picture is the one two captures in a row agree on once no texture is pending. A warm cache
  // draws its first frames before the last texture arrives.
  await texturesArrived(editorAt.status, `${name}: the textures`);
  let shot = await capture(editorAt.client, { scope: 'viewport', settle_frames: 2 });
  await until(async () => {
    const again = await capture(editorAt.client, { scope: 'viewport', settle_frames: 2 });
    if (again.decoded.pixels.equals(shot.decoded.pixels)) return true;
    shot = again;
    return false;
  }, `${name}: two captures in a row that agree`);
  await beforeEnd();
  await endInput(editorAt.client);
  return { shot, stderr: editorAt.stderr() };
}

// The header of a compiled-shader entry: magic, version, key length, words length, hash, key.
function entryParts(bytes) {
  const keyLength = bytes.readUInt32LE(12);
  const header = 88 + keyLength;
  return { header, key: bytes.toString('latin1', 88, header), words: bytes.subarray(header) };
}

// The execution model of a module's entry point (0 vertex, 4 fragment, 5 compute).
function stageOf(words) {
  for (let at = 20; at + 4 <= words.length;) {
    const word = words.readUInt32LE(at);
    if ((word & 0xffff) === 15) return words.readUInt32LE(at + 4);
    at += (word >>> 16) * 4 || words.length;
  }
  return -1;
}

function randomWords(count, seed) {
  const out = Buffer.alloc(count * 4);
  let state = seed >>> 0;
  for (let i = 0; i < count; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    out.writeUInt32LE(state, i * 4);
  }
  return out;
}

const spirvMagic = Buffer.from([0x03, 0x02, 0x23, 0x07]);

// Each turns one entry's file into what the case stores under its name; `others` are the clean
// entries of the same stage, never the entry itself.
const damages = {
  cut: (bytes) => bytes.subarray(0, Math.floor(bytes.length / 8) * 4),
  headerOnly: (bytes) => bytes.subarray(0, entryParts(bytes).header),
  flippedByte: (bytes) => {
    const copy = Buffer.from(bytes);
    const { header, words } = entryParts(bytes);
    copy[header + Math.floor(words.length / 2)] ^= 0x10;
    return copy;
  },
  zerosAfterHeader: (bytes) => Buffer.concat([bytes.subarray(0, entryParts(bytes).header),
    Buffer.alloc(entryParts(bytes).words.length)]),
  randomWordsAfterMagic: (bytes, _others, seed) =>
    Buffer.concat([spirvMagic, randomWords(entryParts(bytes).words.length / 4 - 1, seed)]),
  anotherShaderOfTheStage: (bytes, others) => entryParts(others[0]).words,
  anotherKeysValidEntry: (bytes, others) => others[0],
  raggedSize: (bytes) => Buffer.concat([bytes, Buffer.from('xyz')]),
};

// The cache folder's compiled-shader entries: name, bytes and stage.
function entriesOf(cache) {
  const folder = path.join(cache, 'spirv');
  return fs.readdirSync(folder).filter((name) => name.endsWith('.spv')).map((name) => {
    const bytes = fs.readFileSync(path.join(folder, name));
    return { name, bytes, stage: stageOf(entryParts(bytes).words) };
  });
}

// A pipeline-cache file as a save writes it: its header's length and key, and the SHA-256 of the
// driver's bytes that follow.
function wholePipelineCache(bytes, key) {
  const keyLength = bytes.readUInt32LE(12);
  const header = 88 + keyLength;
  const payload = bytes.subarray(header);
  return bytes.toString('latin1', 0, 8) === 'ZERELPCF' && bytes.toString('latin1', 88, header) === key &&
    Number(bytes.readBigUInt64LE(16)) === payload.length &&
    bytes.toString('latin1', 24, 88) === crypto.createHash('sha256').update(payload).digest('hex');
}

function samePixels(reference, shot, what) {
  const a = reference.decoded, b = shot.decoded;
  assert.deepEqual([b.width, b.height], [a.width, a.height], what);
  let differing = 0;
  for (let i = 0; i < a.pixels.length; i += 4)
    if (a.pixels.readUInt32BE(i) !== b.pixels.readUInt32BE(i)) differing++;
  assert.equal(differing, 0, `${what}: ${differing} of ${a.width * a.height} pixels differ from the clean cache's`);
}

// The clean cache, filled by one editor, and its capture.
let clean = null;
async function cleanReference() {
  if (clean) return clean;
  const folder = path.join(root, 'clean');
  const run = await captureWith(folder, 'clean');
  if (!run) return null;
  fs.writeFileSync(path.join(artifacts, 'cache-clean.png'), run.shot.png);
  const { width, height } = run.shot.decoded;
  assert.ok(width >= 200 && height >= 120, `the viewport is ${width}x${height}`);
  assert.ok(renderedFraction(run.shot.decoded) > 0.5 && distinctColours(run.shot.decoded) > 50,
    'the clean cache draws the scene');
  const entries = entriesOf(folder);
  assert.ok(entries.length > 3, `the clean run kept its shaders: ${entries.length}`);
  // A run shorter than the autosave interval still leaves its pipelines for the next one: the editor
  // saves them as it ends.
  const pipelineFiles = fs.readdirSync(folder).filter((name) => /^vulkan_\d+_\d+$/.test(name));
  assert.equal(pipelineFiles.length, 1, `the clean run kept its pipeline cache: ${fs.readdirSync(folder)}`);
  assert.ok(fs.statSync(path.join(folder, pipelineFiles[0])).size > 0, 'the pipeline cache holds pipelines');
  clean = { folder, shot: run.shot, entries };
  return clean;
}

// Every shader entry damaged the same way (and, for one case, the pipeline-cache file): the editor
// draws what a clean cache draws and leaves right entries behind.
async function damagedEntries() {
  const reference = await cleanReference();
  if (!reference) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  const pipelineFiles = fs.readdirSync(reference.folder).filter((name) => name.startsWith('vulkan_'));
  const cases = Object.entries(damages);
  cases.push(['pipelineCacheFlippedAndCut', null]);
  // Two editors at a time: each case is its own process on its own folder.
  for (let next = 0; next < cases.length; next += 2) {
    await Promise.all(cases.slice(next, next + 2).map(async ([name, damage]) => {
      const folder = path.join(root, `case-${name}`);
      fs.cpSync(reference.folder, folder, { recursive: true });
      if (damage) {
        reference.entries.forEach((entry, index) => {
          const others = reference.entries.filter((other) => other.stage === entry.stage && other.name !== entry.name)
            .map((other) => other.bytes);
          if (others.length === 0) others.push(reference.entries.find((other) => other.name !== entry.name).bytes);
          fs.writeFileSync(path.join(folder, 'spirv', entry.name), damage(entry.bytes, others, index + 1));
        });
      } else {
        for (const file of pipelineFiles) {
          const bytes = Buffer.from(fs.readFileSync(path.join(folder, file)));
          bytes[Math.floor(bytes.length / 2)] ^= 0x10;
          fs.writeFileSync(path.join(folder, file), bytes.subarray(0, bytes.length - 5));
        }
      }
      const run = await captureWith(folder, name);
      fs.writeFileSync(path.join(artifacts, `cache-${name}.png`), run.shot.png);
      samePixels(reference.shot, run.shot, name);
      for (const entry of reference.entries)
        assert.ok(fs.readFileSync(path.join(folder, 'spirv', entry.name)).equals(entry.bytes),
          `${name}: ${entry.name} was replaced by the right entry`);
      assert.equal(run.stderr.includes('SPIR-V cache'), false, `${name}: a damaged entry is not news: ${run.stderr}`);
      assert.equal(run.stderr.includes('pipeline cache'), false, `${name}: a damaged pipeline cache is not news: ${run.stderr}`);
      for (const file of pipelineFiles)
        assert.ok(wholePipelineCache(fs.readFileSync(path.join(folder, file)), file), `${name}: ${file} was replaced by a whole one`);
      console.log(`${name}: same picture, entries replaced`);
    }));
  }
}

// Holds the flock of every named lock file until killed, as a stopped editor would; resolves once held.
function holdLocks(files) {
  const holder = spawn('python3', ['-c', `
import fcntl, sys, time
held = [open(name, 'a') for name in sys.argv[1:]]
for f in held: fcntl.flock(f, fcntl.LOCK_EX)
print('held', flush=True)
time.sleep(3600)
`, ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    holder.stdout.once('data', () => resolve(holder));
    holder.once('exit', (code) => reject(new Error(`lock holder ended with ${code}`)));
  });
}

// An empty cache whose every entry's lock another process holds: the editor waits a bounded time, says
// so once, compiles without the cache and draws the clean picture; a stop signal while it waits ends it.
async function heldEntryLocks() {
  const reference = await cleanReference();
  if (!reference) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  const folder = path.join(root, 'held');
  fs.mkdirSync(path.join(folder, 'spirv'), { recursive: true });
  const locks = reference.entries.map((entry) => path.join(folder, 'spirv', entry.name.replace(/\.spv$/, '.lock')));
  const holder = await holdLocks(locks);
  try {
    const began = Date.now();
    const run = await captureWith(folder, 'held');
    console.log(`${locks.length} entries held: capture after ${((Date.now() - began) / 1000).toFixed(1)} s`);
    fs.writeFileSync(path.join(artifacts, 'cache-held-locks.png'), run.shot.png);
    samePixels(reference.shot, run.shot, 'held locks');
    const lines = run.stderr.split('\n').filter((line) => line.includes('SPIR-V cache'));
    assert.equal(lines.length, 1, run.stderr);
    assert.match(lines[0], /^ZEREL: another process has held .*\.lock for \d+ ms; compiling that shader without the SPIR-V cache$/);

    // A stop signal while start-up waits on the held locks.
    fs.mkdirSync(path.join(root, 'run-stop'), { recursive: true });
    const started = spawn(editor, ['--headless', '--project', project, '--size', kSize], {
      env: { ...process.env, ZEREL_PIPELINE_CACHE_DIR: folder, ZEREL_PREWARM: '0',
        XDG_RUNTIME_DIR: path.join(root, 'run-stop'), XDG_CONFIG_HOME: path.join(root, 'config-stop') },
      stdio: 'ignore',
    });
    const ended = new Promise((resolve) => started.once('exit', (code, signal) => resolve({ code, signal })));
    // Signalled once it waits on a held lock: it has opened one of the lock files.
    const waitsOnALock = () => {
      try {
        const fds = fs.readdirSync(`/proc/${started.pid}/fd`);
        return fds.some((fd) => { try { return locks.includes(fs.readlinkSync(`/proc/${started.pid}/fd/${fd}`)); } catch { return false; } });
      } catch { return false; }
    };
    await until(waitsOnALock, 'the editor to wait on a held lock', 20);
    const signalled = Date.now();
    started.kill('SIGTERM');
    const timer = setTimeout(() => started.kill('SIGKILL'), 60000);
    const outcome = await ended;
    clearTimeout(timer);
    const seconds = (Date.now() - signalled) / 1000;
    console.log(`stopped during start-up after ${seconds.toFixed(1)} s: ${JSON.stringify(outcome)}`);
    assert.ok(outcome.signal === 'SIGTERM' || outcome.code === 0, JSON.stringify(outcome));
    // Had it waited out every held lock (5 s each) before ending, it would have taken longer than this.
    const bound = Math.max(20, 5 * locks.length);
    assert.ok(seconds < bound, `SIGTERM ended the editor ${seconds} s later, not within ${bound} s`);
  } finally {
    holder.kill('SIGKILL');
  }
}

// The decoded textures a project keeps in its `.zerel/textures` folder: name and bytes of each entry.
function textureEntriesOf(project) {
  const folder = path.join(project, '.zerel', 'textures');
  if (!fs.existsSync(folder)) return new Map();
  return new Map(fs.readdirSync(folder).filter((name) => name.endsWith('.mips'))
    .map((name) => [name, fs.readFileSync(path.join(folder, name))]));
}

// The editor keeps each decoded texture in the project: a second start reads it back instead of the
// image (whose texels here went bad behind an unchanged size and time, so only the kept ones can
// draw the clean picture), and a damaged, cut or another texture's entry counts as absent: the image
// is decoded again, the picture is the clean one and a whole entry replaces the bad one.
async function textureEntries() {
  const reference = await cleanReference();
  if (!reference) return console.log('SKIP: no Vulkan device, the headless editor draws no frames');
  const own = path.join(root, 'project-textures');
  fs.cpSync(project, own, { recursive: true });
  fs.rmSync(path.join(own, '.zerel', 'textures'), { recursive: true, force: true });
  // A whole second, which a copy's time keeps exactly.
  const stamp = new Date(1_700_000_000_000);
  const sources = fs.readdirSync(path.join(own, 'Textures')).filter((name) => name.endsWith('.png')).map((name) => {
    const file = path.join(own, 'Textures', name);
    fs.utimesSync(file, stamp, stamp);
    return { file, bytes: fs.readFileSync(file) };
  });
  assert.ok(sources.length >= 2, `the project has textures: ${sources.length}`);
  const setSources = (bytesOf) => sources.forEach((source) => {
    fs.writeFileSync(source.file, bytesOf(source.bytes));
    fs.utimesSync(source.file, stamp, stamp);
  });
  const cache = path.join(root, 'textures-pipelines');
  fs.cpSync(reference.folder, cache, { recursive: true });
  // Entries are written after their texels reach the frame: the run ends once every one is there, and
  // the Assets grid's thumbnail of every image is kept beside them.
  const thumbnails = () => {
    const folder = path.join(own, '.zerel', 'thumbnails');
    return fs.existsSync(folder) ? fs.readdirSync(folder).filter((name) => name.endsWith('.thumb')).length : 0;
  };
  const allKept = () => until(() => textureEntriesOf(own).size === sources.length && thumbnails() === sources.length,
    'an entry for every texture and its thumbnail');

  const first = await captureWith(cache, 'textures-first', { folder: own, beforeEnd: allKept });
  samePixels(reference.shot, first.shot, 'textures kept by a first start');
  const kept = textureEntriesOf(own);

  // The signature and header chunk stay, so the editor still knows each image's size; the rest is noise.
  setSources((bytes) => Buffer.concat([bytes.subarray(0, 33), Buffer.alloc(bytes.length - 33, 0xaa)]));
  const second = await captureWith(cache, 'textures-read-back', { folder: own });
  fs.writeFileSync(path.join(artifacts, 'cache-textures-read-back.png'), second.shot.png);
  samePixels(reference.shot, second.shot, 'textures read back');

  setSources((bytes) => bytes);
  const names = [...kept.keys()].sort();
  assert.ok(names.length >= 4, `four entries to damage: ${names}`);
  const flipped = Buffer.from(kept.get(names[0]));
  flipped[flipped.length - 100] ^= 0x10;
  const damaged = [flipped, kept.get(names[1]).subarray(0, kept.get(names[1]).length - 4096),
    kept.get(names[0]), Buffer.alloc(0)];  // another texture's whole entry under this one's name; empty
  damaged.forEach((bytes, index) => fs.writeFileSync(path.join(own, '.zerel', 'textures', names[index]), bytes));
  const third = await captureWith(cache, 'textures-damaged', { folder: own, beforeEnd: () =>
    until(() => [...textureEntriesOf(own)].every(([name, bytes]) => bytes.equals(kept.get(name))),
      'whole entries in place of the damaged ones') });
  fs.writeFileSync(path.join(artifacts, 'cache-textures-damaged.png'), third.shot.png);
  samePixels(reference.shot, third.shot, 'damaged texture entries');
  console.log(`${kept.size} textures kept, read back, and decoded again past damaged entries`);
}

await runParts({ damagedEntries, heldEntryLocks, textureEntries }, { clients, root, passed: 'cache entries test passed' });
