// make run's import step on a sample of its own: zerel_cli import of a model with many parts prints a
// short report (each note on one line, a note listing every part names the import report that holds it
// whole), then scripts/place-imported-model.py groups the parts under one Empty named after the model,
// which carries the size and the place, as the editor groups a model it places; the scene stays valid.
// Usage: node place_model_test.mjs <zerel_cli>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [cli] = process.argv.slice(2).map((arg) => path.resolve(arg));
assert.ok(fs.existsSync(cli), 'usage: place_model_test.mjs <zerel_cli>');
const place = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'place-imported-model.py');
const model = '/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb';
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zerel-place-model-'));

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stdout + result.stderr);
  return result.stdout.trim().split('\n');
}

try {
  const sample = path.join(root, 'sample');
  run(cli, ['init', sample]);
  const lines = run(cli, ['import', sample, model]);
  const asset = lines[0].replace(/^Imported /, '');
  const report = `${path.posix.dirname(asset)}/import-report.txt`;
  assert.ok(lines.every((line) => line.length <= 200), lines.join('\n'));
  assert.ok(lines.includes(`Note: Levels of detail (triangles per level): 47 parts, listed in ${report}`),
    lines.join('\n'));
  assert.match(fs.readFileSync(path.join(sample, report), 'utf8'), /Spring_Link__0_Parts_1 \/ 2 \[1614, /);

  const scene = path.join(sample, 'Scenes', 'first_person.zerel');
  const flat = JSON.parse(fs.readFileSync(scene, 'utf8')).objects;
  assert.deepEqual(run('python3', [place, scene, 'Assets/2CylinderEngine-', '4']),
    ['Placed 2CylinderEngine (115 parts) beside the scene, 4.0 × 1.47 × 1.44 m']);
  const placed = JSON.parse(fs.readFileSync(scene, 'utf8'));
  const parts = placed.objects.filter((o) => o.mesh);
  const groups = placed.objects.filter((o) => o.primitive === 'Empty');
  assert.equal(groups.length, 1);
  const [group] = groups;
  assert.equal(group.name, '2CylinderEngine');
  assert.equal(group.parent, undefined, 'the group is a top-level entity');
  assert.equal(parts.length, 115);
  assert.ok(parts.every((o) => o.parent === group.id), 'every part hangs under the group');
  assert.equal(placed.objects.indexOf(group), flat.findIndex((o) => o.mesh), 'the group stands where the parts began');
  // The size lies in the group's scale; a part keeps its own, and its offset within the model.
  assert.ok(group.transform.scale.every((s) => s === group.transform.scale[0] && s > 0 && s < 0.1));
  assert.ok(parts.every((o) => o.transform.scale.every((s) => s === 1)));
  const lowest = Math.min(...parts.map((o) => o.transform.position[1] + o.mesh.min[1]));
  assert.ok(Math.abs(lowest) < 1e-3, `the model rests on its group's origin (lowest point ${lowest})`);
  assert.equal(group.transform.position[1], placed.ground?.height ?? 0);
  assert.deepEqual(run(cli, ['validate', sample]).at(-1), `Valid scene: sample · ${flat.length + 1} objects`);
  console.log('PASS: the sample model is imported with a short report and placed as one group');
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
