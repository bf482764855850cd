// What the viewport shows under the pointer in a running headless editor, driven through synthetic UI input
// with the official MCP SDK client and read from window captures.
// Usage: node viewport_hover_test.mjs <path to zerel_editor> <path to zerel_cli>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { capture, decodePng, findColour } from './capture_pixels.mjs';
import { startHeadlessEditor, scriptPaths, initProject, runParts } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-viewport-');
const clients = [];

const hoverGold = [255, 214, 120];

// The rows of `picture` between y0 and y1 (x from x0 to x1) that hold hover-gold text, grouped into runs
// of adjacent rows: one run per line of text.
function goldLines({ width, pixels }, [x0, y0, x1, y1]) {
  const lines = [];
  for (let y = y0; y < y1; y++) {
    let inked = false;
    for (let x = x0; x < x1 && !inked; x++) {
      const i = (y * width + x) * 4;
      inked = hoverGold.every((value, c) => Math.abs(pixels[i + c] - value) <= 40);
    }
    if (!inked) continue;
    const last = lines[lines.length - 1];
    if (last && last[1] >= y - 1) last[1] = y;
    else lines.push([y, y]);
  }
  return lines;
}

// A light's marker in front of a cube: with the pointer on the marker, both the marker's name and the
// cube's name (the surface under the pointer) are written in the viewport's top-left corner, each on lines
// of its own, so that neither covers the other, also when the surface's name has several lines.
async function markerAndSurfaceNamesBothRead() {
  const folder = initProject(cli, path.join(root, 'names'), '--empty');
  const { client, call } = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-viewport-test' });
  clients.push(client);
  const input = (events) => call('zerel_ui_input', { events });
  const wall = (await call('zerel_object_create', {
    object: { primitive: 'Cube', name: 'Wall', transform: { scale: [6, 6, 0.5] } } })).results[0].id;
  // The light stands between the camera and the wall; its marker is ringed in the light's colour.
  await call('zerel_object_create', { object: { primitive: 'Empty', name: 'Lamp', transform: { position: [0, 0, 1.5] },
    light: { kind: 'Point', color: [0.0, 0.0, 1.0], intensity: 1.0 } } });
  await input([{ wait: 3 }]);
  const before = decodePng((await capture(client, { scope: 'window' })).png);
  const marker = findColour(before, [0, 0, 220], 30);
  assert.ok(marker.count > 0, 'no light marker on screen');
  const at = [Math.round((marker.minX + marker.maxX) / 2), Math.round((marker.minY + marker.maxY) / 2)];
  for (const [name, written] of [['Wall', 2], ['Wall\nNorth side', 3]]) {
    await call('zerel_object_update', { id: wall, patch: { name } });
    await input([{ move: [at[0] + 30, at[1] + 30] }, { wait: 2 }, { move: at }, { wait: 3 }]);
    const picture = (await capture(client, { scope: 'window' })).png;
    fs.writeFileSync(path.join(artifacts, `viewport-hover-names-${written}.png`), picture);
    // 1280×800 layout: the viewport's top-left corner is at (236, 87); the names start 12 and 10 points in.
    const lines = goldLines(decodePng(picture), [244, 90, 440, 160]);
    assert.equal(lines.length, written, `${JSON.stringify(name)}: hover names on ${lines.length} lines: ${JSON.stringify(lines)}`);
    for (const [top, bottom] of lines) assert.ok(bottom - top >= 5, `a line of ${bottom - top + 1} rows`);
  }
}

await runParts({ markerAndSurfaceNamesBothRead }, { clients, root, passed: 'PASS: viewport hover through the MCP SDK client' });
