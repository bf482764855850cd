// What the running headless editor tells an agent about the project's prefabs and its own generators,
// driven by the official MCP SDK client: the catalog lists the prefab files on disk and the generators
// the Rust sources declare, and a prefab that does not read says why.
// Usage: node catalog_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { startHeadlessEditor, scriptPaths, initProject, runParts } from './test_parts.mjs';

const { editor, cli, root } = scriptPaths('zerel-mcp-catalog-');
const clients = [];

async function startEditor(folder) {
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-catalog-test' });
  clients.push(editorAt.client);
  return editorAt;
}

// A prefab saved by the agent and one copied in beside it are both offered, and a generator that the
// Rust sources declare is listed as not built yet, as zerel_generator_list lists it.
async function prefabsAndProjectGenerators() {
  const folder = initProject(cli, path.join(root, 'catalog'), '--rust');
  fs.writeFileSync(path.join(folder, 'RustScripts', 'src', 'rocks.rs'),
    'pub fn info() -> Info {\n    Info { name: "rocks", label: "Rocks", doc: "Loose stones" }\n}\n');
  const { call } = await startEditor(folder);
  const saved = await call('zerel_prefab_save', { id: 1, name: 'Paving' });
  assert.equal(saved.path, 'Assets/Prefabs/Paving.zerelprefab');
  fs.copyFileSync(path.join(folder, saved.path), path.join(folder, 'Assets', 'Prefabs', 'Copy.zerelprefab'));

  const catalog = await call('zerel_catalog');
  assert.deepEqual([...catalog.prefabs].sort(), ['Assets/Prefabs/Copy.zerelprefab', 'Assets/Prefabs/Paving.zerelprefab']);
  const rocks = [{ built: false, file: 'RustScripts/src/rocks.rs', label: 'Rocks', op: 'project.rocks' }];
  assert.deepEqual(catalog.project_generators, rocks);
  assert.deepEqual((await call('zerel_generator_list')).project_generators, rocks);
}

// A generator made from the template is listed at once, not built yet, as the catalog lists it.
async function newGeneratorListedBeforeBuild() {
  const folder = initProject(cli, path.join(root, 'new-generator'), '--rust');
  const { call } = await startEditor(folder);
  assert.deepEqual((await call('zerel_generator_list')).project_generators, []);
  const made = await call('zerel_generator_new', { name: 'town' });
  assert.deepEqual(made, {
    next: 'Build with zerel_script_build {"language":"rust"}; the op appears in zerel_generator_list once the job succeeds',
    op: 'project.town',
    path: 'RustScripts/src/town.rs',
  });
  const listed = (await call('zerel_generator_list')).project_generators;
  assert.deepEqual(listed.map(({ built, file, op }) => ({ built, file, op })),
    [{ built: false, file: 'RustScripts/src/town.rs', op: 'project.town' }]);
  assert.deepEqual((await call('zerel_catalog')).project_generators, listed);
}

// A script or generator whose name Rust or the template already holds would leave a crate that no longer
// builds: both tools and zerel_cli new-generator refuse it and write nothing, and the crate with the names
// they took still builds.
async function scaffoldNamesThatWouldNotBuild() {
  const folder = initProject(cli, path.join(root, 'taken-names'), '--rust');
  const { call, raw } = await startEditor(folder);
  const source = path.join(folder, 'RustScripts', 'src');
  const before = fs.readdirSync(source).sort();
  const refusedText = async (tool, args) => {
    const answer = await raw(tool, args);
    assert.equal(answer.isError, true, `${tool} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
    return JSON.parse(answer.content[0].text).error;
  };
  const scriptTaken = (name) => `${name} is a name the language or the script template already uses; choose another name`;
  const generatorTaken = (name) => `${name} is a name Rust or the generator template already uses; choose another name`;
  // Keywords as types or modules, types the template imports, crates lib.rs names and cargo's program file.
  for (const name of ['Self', 'Fn', 'Mod', 'Type', 'Box', 'Crate', 'Update', 'BodyState', 'Main', 'Std', 'ZerelGame', 'Keys'])
    assert.equal(await refusedText('zerel_script_create', { name, language: 'rust' }), scriptTaken(name));
  for (const name of ['fn', 'self', 'mod', 'main', 'zerel_game', 'std', 'keys', 'info', 'request', 'vec3', 'param_spec']) {
    assert.equal(await refusedText('zerel_generator_new', { name }), generatorTaken(name));
    const child = spawnSync(cli, ['new-generator', folder, name], { encoding: 'utf8' });
    assert.equal(child.status, 1, `zerel_cli new-generator ${name}: ${child.stdout}`);
    assert.ok(child.stderr.startsWith(`Error: ${generatorTaken(name)}`), child.stderr);
  }
  assert.deepEqual(fs.readdirSync(source).sort(), before);
  // Names close to the refused ones are taken, and the crate builds with them.
  assert.equal((await call('zerel_script_create', { name: 'Mover', language: 'rust' })).path, 'RustScripts/src/mover.rs');
  assert.equal((await call('zerel_script_create', { name: 'FnKey', language: 'rust' })).path, 'RustScripts/src/fn_key.rs');
  assert.equal((await call('zerel_generator_new', { name: 'mains' })).path, 'RustScripts/src/mains.rs');
  if (spawnSync('cargo', ['--version']).status !== 0) return console.log('SKIP: the crate is not built without cargo');
  const build = spawnSync('cargo', ['build', '--release', '--offline'],
    { cwd: path.join(folder, 'RustScripts'), encoding: 'utf8', env: { ...process.env, CARGO_TARGET_DIR: path.join(root, 'taken-target') } });
  assert.equal(build.status, 0, build.stderr);
}

// A file that is no entity set is refused with the file's name alone, not the reader's reason.
async function prefabThatDoesNotRead() {
  const folder = initProject(cli, path.join(root, 'bad-prefab'), '--empty');
  fs.mkdirSync(path.join(folder, 'Assets'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'Assets', 'Odd.zerelprefab'), '{"format":"zerel-prefab","version":1,"objects":"none"}');
  const { raw } = await startEditor(folder);
  const refused = await raw('zerel_prefab_instantiate', { path: 'Assets/Odd.zerelprefab' });
  assert.equal(refused.isError, true, JSON.stringify(refused));
  const error = JSON.parse(refused.content[0].text).error;
  assert.equal(error, `${fs.realpathSync(folder)}/Assets/Odd.zerelprefab is not a ZEREL prefab`);
}

await runParts({ prefabsAndProjectGenerators, newGeneratorListedBeforeBuild, scaffoldNamesThatWouldNotBuild, prefabThatDoesNotRead },
  { clients, root, passed: 'MCP catalog test passed' });
