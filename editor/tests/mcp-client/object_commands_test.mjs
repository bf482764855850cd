// The object commands in the running headless editor, through the official MCP SDK client: what a batch
// refuses and what the scene holds afterwards; the ids new entities get; the Edit shortcuts,
// the UI passes and Arrange over a large selection.
// Usage: node object_commands_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { assertNoUnexpectedErrors, initProject, runParts, scriptPaths, startHeadlessEditor } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-mcp-objects-');
const clients = [];

async function startEditor(folder) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '640x400', name: 'zerel-objects-test' });
  clients.push(editorAt.client);
  return editorAt;
}

// A generated output taken away from its node by a batch's group or reparent is refused, also when the
// batch also moves the node's source (so the node regenerates and would take the output back unseen); the
// scene and its revision stay as they were.
async function outputsStayUnderTheirNode() {
  const folder = initProject(cli, path.join(root, 'outputs'), '--empty');
  const { call, raw } = await startEditor(folder);
  const source = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Post' } })).results[0].id;
  const created = await call('zerel_object_batch', {
    operations: [{ op: 'generator_create', generator: 'array', source, params: { mode: 'entities', count: 2 } }] });
  const node = created.results[0].id;
  const hierarchy = async () => (await call('zerel_object_list')).items.map(({ id, parent }) => [id, parent]);
  const output = (await hierarchy()).find(([, parent]) => parent === node)[0];
  const before = { hierarchy: await hierarchy(), revision: (await call('zerel_scene_get')).revision };
  const stay = 'Generated outputs stay under their generator; Detach them first (inspector)';
  for (const operation of [{ op: 'group', ids: [source, output] }, { op: 'group', ids: [output] },
                           { op: 'reparent', id: output, parent: null }]) {
    const answer = await raw('zerel_object_batch', { operations: [operation] });
    assert.equal(answer.isError, true, `${JSON.stringify(operation)}: ${JSON.stringify(answer.structuredContent)}`);
    assert.deepEqual(JSON.parse(answer.content[0].text), { error: stay }, JSON.stringify(operation));
    assert.deepEqual({ hierarchy: await hierarchy(), revision: (await call('zerel_scene_get')).revision }, before,
                     `${JSON.stringify(operation)} left a change`);
  }
}

// The selection names the player spawn with the largest u32: in a scene whose largest entity id is one below
// it, every command that adds entities answers "Entity IDs exhausted" and changes nothing.
async function noNewEntityTakesTheSpawnMarker() {
  const folder = initProject(cli, path.join(root, 'ids'), '--empty');
  const { call, raw } = await startEditor(folder);
  const id = (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Last' } })).results[0].id;
  const { payload } = await call('zerel_object_copy', { id });
  await call('zerel_prefab_save', { id, name: 'Last' });
  const file = (await call('zerel_scene_save')).path;
  const scene = JSON.parse(fs.readFileSync(file, 'utf8'));
  scene.objects[0].id = 4294967294;
  fs.writeFileSync(file, JSON.stringify(scene));
  await call('zerel_scene_revert');
  const before = await call('zerel_object_list');
  for (const [tool, args] of [
    ['zerel_object_create', { object: { primitive: 'Cube' } }],
    ['zerel_object_duplicate', { id: 4294967294 }],
    ['zerel_object_paste', { payload }],
    ['zerel_prefab_instantiate', { path: 'Assets/Prefabs/Last.zerelprefab' }],
  ]) {
    const answer = await raw(tool, args);
    assert.equal(answer.isError, true, `${tool}: ${JSON.stringify(answer.structuredContent)}`);
    assert.deepEqual(JSON.parse(answer.content[0].text), { error: 'Entity IDs exhausted' }, tool);
  }
  assert.deepEqual(await call('zerel_object_list'), before);
}

// Opens, in the editor at `call`, its scene rewritten as `rows` rows of a parent cube and `perRow` - 1 children.
async function openRowsOfPosts(call, rows, perRow) {
  await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Row' } });
  const file = (await call('zerel_scene_save')).path;
  const scene = JSON.parse(fs.readFileSync(file, 'utf8'));
  const [cube] = scene.objects;
  scene.version = 3;
  scene.objects = Array.from({ length: rows * perRow }, (_, i) => ({
    ...structuredClone(cube), id: i + 1, name: `Post ${i + 1}`,
    ...(i % perRow ? { parent: i - (i % perRow) + 1 } : {}),
    transform: { ...cube.transform, position: i % perRow ? [2 * (i % perRow), 0, 0] : [0, 0.5, 2 * i / perRow] },
  }));
  fs.writeFileSync(file, JSON.stringify(scene));
  await call('zerel_scene_revert');
}

// Select all in a scene of 5000 entities (ten rows of a parent and 499 children), then Duplicate and Delete
// from their shortcuts: each acts on the ten rows with everything under them.
async function shortcutsOverASelectAllOfALargeScene() {
  const folder = initProject(cli, path.join(root, 'large'), '--empty');
  const { call, client } = await startEditor(folder);
  await openRowsOfPosts(call, 10, 500);
  const objects = async () => (await call('zerel_get_status')).objects;
  const keys = (...events) => call('zerel_ui_input', { events: [...events, { wait: 3 }] });
  await keys({ key: 'A', modifiers: ['ctrl'] }, { wait: 2 }, { key: 'D', modifiers: ['ctrl'] });
  assert.equal(await objects(), 10000, 'Ctrl+D after Select all');
  assert.equal((await call('zerel_selection_get')).ids.length, 10, 'the copies of the ten rows are selected');
  await keys({ key: 'A', modifiers: ['ctrl'] }, { wait: 2 }, { key: 'Delete' });
  assert.equal(await objects(), 0, 'Delete after Select all');
  await assertNoUnexpectedErrors(client);
}

// With all of 30000 root entities selected, the menus the UI pass builds do not look each one up in the whole
// scene: five passes are answered well within the request's 30 seconds.
async function passesWithThirtyThousandSelected() {
  const folder = initProject(cli, path.join(root, 'selected'), '--empty');
  const { call, raw } = await startEditor(folder);
  await openRowsOfPosts(call, 30000, 1);
  await call('zerel_ui_input', { events: [{ key: 'A', modifiers: ['ctrl'] }, { wait: 1 }] });
  assert.equal((await call('zerel_selection_get')).ids.length, 30000);
  const answer = await raw('zerel_ui_input', { events: [{ wait: 5 }] });
  assert.equal(answer.isError, false, JSON.stringify(answer.content));
}

// Arrange of 4096 entities in a scene of 40000 finds their bounds in one pass over the scene, not one pass each:
// align and snap are answered well within the request's 30 seconds.
async function arrangeOfManyInALargeScene() {
  const folder = initProject(cli, path.join(root, 'arrange'), '--empty');
  const { call, raw } = await startEditor(folder);
  await openRowsOfPosts(call, 40000, 1);
  const ids = Array.from({ length: 4096 }, (_, i) => i + 1);
  for (const args of [{ action: 'align', axis: 'z', mode: 'min' }, { action: 'snap_to_grid', step: 0.5 }]) {
    const answer = await raw('zerel_object_arrange', { ...args, ids });
    assert.equal(answer.isError, false, `${args.action}: ${JSON.stringify(answer.content)}`);
  }
  // Every row lined up with the last one, the primary.
  assert.deepEqual((await call('zerel_object_get', { id: 1 })).world_transform.position, [0, 0.5, 8190]);
}

await runParts({ outputsStayUnderTheirNode, noNewEntityTakesTheSpawnMarker, shortcutsOverASelectAllOfALargeScene,
                 passesWithThirtyThousandSelected, arrangeOfManyInALargeScene }, { clients, root, passed: 'PASS: the object commands' });
