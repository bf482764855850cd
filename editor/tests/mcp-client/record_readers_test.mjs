// What an agent is told when an effect file does not read, and what scene.update does with the objects it
// reads back, driven by the official MCP SDK client against a real headless editor.
// Usage: node record_readers_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startHeadlessEditor, scriptPaths, initProject, runParts } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-mcp-readers-');
const clients = [];

async function startEditor(name) {
  const folder = initProject(cli, path.join(root, name), '--empty');
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '320x240', name: 'zerel-readers-test' });
  clients.push(editorAt.client);
  return { ...editorAt, folder };
}

const errorOf = (answer) => {
  assert.equal(answer.isError, true, JSON.stringify(answer).slice(0, 400));
  return JSON.parse(answer.content[0].text).error;
};

// effect.preview reads the file's bytes: a string that is not UTF-8 is refused where it stands, and
// every message carries the line and column of the text.
async function effectPreviewReadsTheFileAsBytes() {
  const { raw, folder } = await startEditor('effects');
  fs.mkdirSync(path.join(folder, 'Effects'), { recursive: true });
  const emitters = (inner) => Buffer.concat([Buffer.from('{"version":1,"emitters":['), Buffer.from(inner), Buffer.from(']}')]);
  const cases = [
    ['sprite path of a lead byte without its follower',
      emitters(Buffer.concat([Buffer.from('{"sprite":{"path":"a'), Buffer.from([0xc3, 0x28]), Buffer.from('.png"}}')])),
      'invalid unicode code point at line 1 column 47'],
    ['key of a byte that starts no sequence',
      emitters(Buffer.concat([Buffer.from('{"'), Buffer.from([0xff]), Buffer.from('":1}')])),
      'invalid unicode code point at line 1 column 28'],
    ['duplicate key on a later line', Buffer.from('{\n  "version": 1,\n  "emitters": [\n    {"capacity": 1,\n     "capacity": 2}\n  ]\n}'),
      'duplicate field `capacity` at line 5 column 15'],
    ['blend of null', emitters('{"blend":null}'), 'expected value at line 1 column 35'],
    ['emitters of null', Buffer.from('{"version":1,"emitters":null}'), 'invalid type: null, expected a sequence at line 1 column 28'],
    ['sprite key misspelt', emitters('{"sprite":{"fps":1}}'),
      'unknown field `fps`, expected one of `path`, `columns`, `rows`, `frames`, `frames_per_second` at line 1 column 41'],
  ];
  for (const [index, [what, bytes, message]] of cases.entries()) {
    const file = `Effects/case${index}.zerelfx`;
    fs.writeFileSync(path.join(folder, file), bytes);
    const answer = await raw('zerel_effect_preview', { path: file });
    assert.equal(errorOf(answer), `Parsing ${file}: ${message}`, what);
  }
  // The same effect in valid text previews.
  const defaults = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'data', 'default_effect.zerelfx');
  fs.copyFileSync(defaults, path.join(folder, 'Effects', 'fine.zerelfx'));
  const fine = await raw('zerel_effect_preview', { path: 'Effects/fine.zerelfx' });
  assert.equal(fine.isError, false, JSON.stringify(fine).slice(0, 400));
  // A point the effect runtime cannot spawn at is refused by the call, whether it is given or is the
  // camera target, rather than answered and then failed on the worker with the runtime's own text.
  const outOfReach = 'The preview position must be finite and within 10000000 m of the origin';
  for (const position of [[1e300, 0, 0], [0, -2e7, 0], [0, 0, 3e38]]) {
    const answer = await raw('zerel_effect_preview', { path: 'Effects/fine.zerelfx', position });
    assert.equal(errorOf(answer), outOfReach, JSON.stringify(position));
  }
  await raw('zerel_camera_set', { target: [2e7, 0, 0] });
  assert.equal(errorOf(await raw('zerel_effect_preview', { path: 'Effects/fine.zerelfx' })), outOfReach, 'camera target');
  const paused = await raw('zerel_effect_preview', { path: 'Effects/fine.zerelfx', control: 'pause' });
  assert.equal(paused.isError, false, 'a pause spawns nothing, wherever the camera is');
  await raw('zerel_camera_set', { target: [1e7, 0, 0] });
  const edge = await raw('zerel_effect_preview', { path: 'Effects/fine.zerelfx' });
  assert.deepEqual(edge.structuredContent?.position, [1e7, 0, 0], JSON.stringify(edge).slice(0, 400));
  await raw('zerel_effect_preview', { path: 'Effects/fine.zerelfx', control: 'stop' });
  const logs = (await raw('zerel_logs_get', { errors_only: true, limit: 100 })).structuredContent.logs;
  assert.deepEqual(logs.map((entry) => entry.message).filter((line) => line.startsWith('Effect preview: ')), [],
    'the worker failed a preview the call answered');
}

// scene.update reads the objects back with the settings: objects with components, instances and a
// parent come back equal, so an empty patch is no edit and a name change leaves every object as it was.
async function sceneUpdateReadsTheObjectsBack() {
  const { call } = await startEditor('objects');
  const made = await call('zerel_object_batch', { operations: [
    { op: 'create', object: { name: 'Lamp', primitive: 'Empty',
      light: { kind: 'Spot', color: [1.0, 0.5, 0.25], intensity: 7.5, inner_angle: 12.5, outer_angle: 30.0 } } },
    { op: 'create', object: { name: 'Rocks', primitive: 'Sphere', decal_layers: 5, collidable: false,
      instances: [{ position: [1.0, 0.0, 2.0], scale: [0.5, 0.5, 0.5] }, { position: [-3.0, 0.25, 0.0] }],
      material: { color: [0.1, 0.2, 0.3], roughness: 0.7, uv_mode: 'box', back_face_culling: 'AllRays' } } },
  ] });
  const ids = made.results.map((result) => result.id);
  await call('zerel_object_update', { id: ids[1], patch: { parent: ids[0] } });
  const objects = async () => Promise.all(ids.map(async (id) => (await call('zerel_object_get', { id })).object));
  const before = await objects();
  assert.equal(before[1].parent, ids[0]);
  assert.equal(before[1].instances.length, 2);

  const { revision } = await call('zerel_scene_get');
  const same = await call('zerel_scene_update', { patch: {} });
  assert.equal(same.revision, revision, 'an empty patch is no edit');
  const renamed = await call('zerel_scene_update', { patch: { name: 'Renamed' } });
  assert.equal(renamed.name, 'Renamed');
  assert.equal(renamed.revision, revision + 1);
  assert.deepEqual(await objects(), before);
}

// Water optics fields that the entity's form leaves out at their defaults can still be set, on create and
// by a patch, and the patch keeps what it does not name.
async function patchSetsWaterOpticsLeftOutAtDefault() {
  const { call } = await startEditor('water');
  const made = await call('zerel_object_create', { object: { name: 'Pond', primitive: 'Cube',
    material: { water: true, water_optics: { trace_range: 20 } } } });
  const id = made.results[0].id;
  const optics = async () => (await call('zerel_object_get', { id })).object.material.water_optics;
  assert.equal((await optics()).trace_range, 20);
  await call('zerel_object_update', { id, patch: { material: { water_optics: { shore_foam: { width: 2 } } } } });
  await call('zerel_object_update', { id, patch: { material: { water_optics: { traced_depth: true } } } });
  const after = await optics();
  assert.equal(after.shore_foam.width, 2);
  assert.ok(Math.abs(after.shore_foam.intensity - 0.8) < 1e-6, JSON.stringify(after));
  assert.equal(after.traced_depth, true);
  assert.equal(after.trace_range, 20);
}

await runParts({ effectPreviewReadsTheFileAsBytes, sceneUpdateReadsTheObjectsBack, patchSetsWaterOpticsLeftOutAtDefault },
  { clients, root, passed: 'MCP record readers test passed' });
