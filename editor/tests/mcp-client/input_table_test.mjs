// Every listed input has its effect: each palette entry, menu entry and shortcut of the editor's table
// (editor/tests/data/input_table.json, which the editor's own tests hold against the command table and
// the shortcut list) is chosen on the real UI pass of one headless editor, through the official MCP SDK
// client and synthetic input, in the state its row names, and must show the row's effect: a dialog opened,
// a command run, a state changed, or a greyed entry that does nothing. The menus' entries are the palette's
// (one command table feeds both); the top bar's buttons and the project lists' Reveal are tried beside them.
// Usage: node input_table_test.mjs <path to zerel_editor> <path to zerel_cli>
// ZEREL_INPUTS_ONLY (a pattern of entry and shortcut names) narrows a run; ZEREL_INPUTS_VERBOSE names each row.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { capture, changedPixels, decodePng, solidPng } from './capture_pixels.mjs';
import { startHeadlessEditor, scriptPaths, initProject, runParts, until } from './test_parts.mjs';

const { editor, cli, root, artifacts } = scriptPaths('zerel-mcp-inputs-');
const table = JSON.parse(fs.readFileSync(
  path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'data', 'input_table.json'), 'utf8'));
const clients = [];

// Stand-ins for the desktop's programs: an opener that fails, an IDE that records what it was given.
function desktopStandIns() {
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 4\n', { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'code'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${path.join(root, 'ide-arguments.txt')}'\n`,
                   { mode: 0o755 });
  return { PATH: `${bin}:${process.env.PATH}` };
}

// Pixels that differ between two window pictures, as a fraction of the rectangle [x0, y0, x1, y1]; the
// status bar (its ages and frame rates move on their own) is left out unless the rectangle names it.
function changed(a, b, rect) {
  // Whole pictures (1280×800) leave out the dock's lists and the toasts' corner too: the Console takes
  // new lines and toasts of earlier rows fade on their own.
  if (!rect) return Math.max(changed(a, b, [0, 0, 1280, 530]), changed(a, b, [0, 530, 236, 770]),
                             changed(a, b, [990, 530, 1280, 640]));
  const [x0, y0, x1, y1] = rect;
  return changedPixels(a, b, rect) / ((x1 - x0) * (y1 - y0));
}

async function everyEntryHasItsEffect() {
  // A project without a gameplay backend and a scene without scripts, so that Play needs no build; its
  // scripts are still listed.
  const folder = initProject(cli, path.join(root, 'table'), '--empty');
  fs.rmSync(path.join(folder, 'Scripts', 'table.csproj'));
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'zerel-project.json'), 'utf8'));
  delete manifest.csharp_project;
  delete manifest.script_backend;
  fs.writeFileSync(path.join(folder, 'zerel-project.json'), JSON.stringify(manifest, null, 2));
  const script = path.join(folder, 'Scripts', 'TableScript.cs');
  fs.writeFileSync(script, '// a script of the input table\n');
  const editorAt = await startHeadlessEditor({ editor, root, folder, size: '1280x800', name: 'zerel-inputs-test',
    env: { ...desktopStandIns(), DISPLAY: '', WAYLAND_DISPLAY: '' } });
  clients.push(editorAt.client);
  const { call, raw, status, client } = editorAt;
  const input = (events) => call('zerel_ui_input', { events });
  const picture = async () => {
    const { png } = await capture(client, { scope: 'window' });
    return { ...decodePng(png), png };
  };

  // Window pictures taken until `done` holds of one (or `limitMs` passes): the UI pass draws on its own
  // schedule, which a loaded machine slows, so a row waits for the state it looks for, not for a time.
  const pictureUntil = async (done, limitMs = 20000) => {
    const giveUp = Date.now() + limitMs;
    for (;;) {
      const taken = await picture();
      if (done(taken) || Date.now() > giveUp) return taken;
      await input([{ wait: 1 }]);
    }
  };
  const palette = (query) => [{ key: 'P', modifiers: ['ctrl'] }, { wait: 2 }, { text: query }, { wait: 2 }];
  const objects = async () => (await call('zerel_object_list')).items;
  const named = async (name) => (await objects()).find((item) => item.name === name);
  const observers = {
    dirty: async () => (await status()).dirty,
    objects: async () => (await status()).objects,
    playing: async () => (await status()).playing,
    paused: async () => (await status()).paused,
    simulation: async () => (await status()).simulation_time,
    fullscreen: async () => (await status()).fullscreen,
    selection: async () => (await call('zerel_selection_get')).ids,
    camera: async () => await call('zerel_camera_get'),
    scene: async () => await call('zerel_scene_get'),
    primary: async () => {
      const { primary } = await call('zerel_selection_get');
      return primary === null ? null : (await call('zerel_object_get', { id: primary })).object;
    },
    positions: async () => {
      const items = (await objects()).filter((item) => item.name.startsWith('Table '));
      const placed = [];
      for (const item of items) placed.push((await call('zerel_object_get', { id: item.id })).object.transform.position);
      return placed;
    },
    // What the editor's clipboard pastes, the paste taken back at once.
    clipboard: async () => {
      const pasted = await raw('zerel_object_paste', {});
      if (pasted.isError) return null;
      const names = [];
      for (const id of (await call('zerel_selection_get')).ids) names.push((await call('zerel_object_get', { id })).object.name);
      await call('zerel_history', { action: 'undo' });
      return names.sort();
    },
    // Where the next Create puts a cube: at the camera target or not, under the selection or not.
    placement: async () => {
      const before = new Set((await objects()).map((item) => item.id));
      const { ids } = await call('zerel_selection_get');
      // 1280×800 layout: a point on the ground right of and below the picture's centre.
      await input([{ move: [850, 420] }, { wait: 2 }, ...palette('Create Cube'), { key: 'Enter' }, { wait: 3 }]);
      const made = (await objects()).find((item) => !before.has(item.id));
      if (!made) return 'Create Cube made nothing';
      const { object } = await call('zerel_object_get', { id: made.id });
      await call('zerel_object_delete', { ids: [made.id] });
      await call('zerel_selection_set', { ids });
      return [object.parent ?? null, object.transform.position.map((v) => Math.round(v * 100))];
    },
    script: async () => fs.readFileSync(script, 'utf8'),
    logs: async () => (await call('zerel_logs_get', { limit: 300 })).logs.map((entry) => entry.message),
  };

  // The table's objects, made again when a row removed them, at scattered positions above the ground.
  const tablePositions = { 'Table A': [0.3, 1.7, 0.2], 'Table B': [2.1, 3.3, -1.4], 'Table C': [5.2, 0.9, 3.1] };
  const tableIds = async (names) => {
    const ids = [];
    for (const name of names) {
      let item = await named(name);
      if (!item) item = { id: (await call('zerel_object_create', { object: { primitive: 'Cube', name } })).results[0].id };
      await call('zerel_object_update', { id: item.id, patch: { parent: null, locked: false,
        transform: { position: tablePositions[name], rotation: [0, 0, 0], scale: [1, 1, 1] } } });
      ids.push(item.id);
    }
    return ids;
  };
  const leavePlay = async () => { if ((await status()).playing) await call('zerel_play_control', { action: 'stop' }); };
  const states = {
    edit: async () => { await leavePlay(); await call('zerel_selection_set', { ids: [] }); },
    one: async () => { await leavePlay(); await call('zerel_selection_set', { ids: await tableIds(['Table A']) }); },
    three: async () => {
      await leavePlay();
      await call('zerel_selection_set', { ids: await tableIds(['Table A', 'Table B', 'Table C']) });
    },
    edited: async () => {
      await leavePlay();
      await call('zerel_selection_set', { ids: [] });
      await call('zerel_object_create', { object: { primitive: 'Sphere', name: 'Unsaved change' } });
    },
    // 1280×800 layout: the dock's tabs.
    assetstab: async () => { await states.edit(); await input([{ click: [263, 517] }, { wait: 2 }]); },
    consoletab: async () => { await states.edit(); await input([{ click: [471, 517] }, { wait: 2 }]); },
    source: async () => {
      await leavePlay();
      let item = await named('Table source');
      if (!item) item = { id: (await call('zerel_object_create', { object: { primitive: 'Cube', name: 'Table source' } })).results[0].id };
      await call('zerel_selection_set', { ids: [item.id] });
    },
    // Enough rows below Table A that the hierarchy scrolled to its end no longer shows it.
    scrolledaway: async () => {
      await states.one();
      const names = new Set((await objects()).map((item) => item.name));
      for (let i = 0; i < 40; i++)
        if (!names.has(`Filler ${i}`)) await call('zerel_object_create', { object: { primitive: 'Empty', name: `Filler ${i}` } });
      await call('zerel_selection_set', { ids: await tableIds(['Table A']) });
      // 1280×800 layout: a point in the hierarchy's rows.
      await input([{ wait: 2 }, { scroll: [0, -200], at: [100, 400] }, { wait: 2 }]);
    },
    saved: async () => { await states.one(); await call('zerel_scene_save', {}); },
    unlisted: async () => {
      await states.edit();
      fs.mkdirSync(path.join(folder, 'Textures'), { recursive: true });
      fs.writeFileSync(path.join(folder, 'Textures', `unlisted-${Date.now()}.png`), solidPng([200, 40, 40, 255]));
    },
    prefixed: async () => {
      await leavePlay();
      for (const name of ['Prefix / one', 'Prefix / two'])
        if (!(await named(name))) await call('zerel_object_create', { object: { primitive: 'Cube', name } });
    },
    play: async () => {
      const giveUp = Date.now() + 60000;
      while (!(await status()).playing) {
        await raw('zerel_play_control', { action: 'play' });
        await new Promise((resolve) => setTimeout(resolve, 500));
        if (Date.now() > giveUp) throw new Error(`Play does not start: ${JSON.stringify((await observers.logs()).slice(-6))}`);
      }
      if ((await status()).paused) await call('zerel_play_control', { action: 'resume' });
    },
    paused: async () => { await states.play(); await call('zerel_play_control', { action: 'pause' }); },
    script: async () => {
      await leavePlay();
      // 1280×800 layout: the dock's Scripts tab, the script's name in its list, a point in the code view.
      await input([{ click: [400, 517] }, { wait: 2 }, { click: [480, 586] }, { wait: 3 }, { click: [700, 620] },
                   { wait: 1 }, { key: 'End' }, { text: ' // edited' }, { wait: 2 }]);
    },
  };

  const failures = [];
  async function tryRow(row, what, choose) {
    if (process.env.ZEREL_INPUTS_VERBOSE) console.log(what, row.state);
    await states[row.state]();
    await input([{ wait: 2 }]);
    const expect = row.expect;
    const observer = typeof expect === 'object' && expect.changes && observers[expect.changes];
    const before = observer ? await observer() : undefined;
    const logsBefore = expect.log ? (await observers.logs()).length : 0;
    const pictured = typeof expect === 'string' || expect.region;
    const pictureBefore = pictured ? await picture() : undefined;
    const watched = { objects: await observers.objects(), playing: await observers.playing(),
                      selection: await observers.selection() };
    const beforeEnter = await choose(expect === 'disabled');
    let after = pictured ? await picture() : undefined;
    const fail = (message) => {
      failures.push(`${what} (${row.state}): ${message}`);
      console.log(`FAILED ${failures.at(-1)}`);
      if (after) fs.writeFileSync(path.join(artifacts, `inputs-${failures.length}.png`), after.png);
    };
    if (expect === 'dialog' || expect === 'window') {
      // Open, and drawn the same twice running: its name field has the keyboard before Escape comes.
      let last = after;
      after = await pictureUntil((taken) => {
        const settled = changed(pictureBefore, taken) >= 0.004 && (expect === 'window' || changed(last, taken) < 0.001);
        last = taken;
        return settled;
      });
      if (changed(pictureBefore, after) < 0.004) fail('no dialog or window opened');
      await input(row.after ?? row.close ?? [{ key: 'Escape' }, { wait: 3 }]);
      const closed = expect === 'dialog' ? await pictureUntil((taken) => changed(pictureBefore, taken) <= 0.004, 10000)
                                         : undefined;
      if (expect === 'dialog' && changed(pictureBefore, closed) > 0.004) {
        fail('Escape left it open');
        fs.writeFileSync(path.join(artifacts, `inputs-${failures.length}-closed.png`), closed.png);
      }
    } else if (expect === 'disabled' || expect === 'nothing') {
      if (expect === 'disabled' && beforeEnter && changed(beforeEnter, after) > 0.004) fail('a greyed entry ran');
      if (expect === 'nothing' && changed(pictureBefore, after) > 0.004) fail('the picture changed');
      const now = { objects: await observers.objects(), playing: await observers.playing(),
                    selection: await observers.selection() };
      if (JSON.stringify(now) !== JSON.stringify(watched)) fail(`state changed: ${JSON.stringify([watched, now])}`);
      await input([{ key: 'Escape' }, { wait: 2 }]);
    } else if (expect === 'exit') {
      return;
    } else if (expect.changes) {
      const same = async () => JSON.stringify(await observer()) === JSON.stringify(before);
      const giveUp = Date.now() + 20000;
      while (await same() && Date.now() < giveUp) await input([{ wait: 1 }]);
      if (await same()) {
        fs.writeFileSync(path.join(artifacts, `inputs-${failures.length + 1}.png`), (await picture()).png);
        fail(`${expect.changes} did not change`);
      }
      if (row.after) await input(row.after);
    } else if (expect.log) {
      const pattern = new RegExp(expect.log);
      const seen = async () => (await observers.logs()).slice(logsBefore - 1).some((line) => pattern.test(line));
      const giveUp = Date.now() + 20000;
      while (!(await seen()) && Date.now() < giveUp) await new Promise((resolve) => setTimeout(resolve, 250));
      if (!(await seen())) fail(`no Console line like ${pattern}: ${JSON.stringify((await observers.logs()).slice(-4))}`);
    } else if (expect.region) {
      after = await pictureUntil((taken) => changed(pictureBefore, taken, expect.region) >= 0.01, 10000);
      if (changed(pictureBefore, after, expect.region) < 0.01) fail(`nothing changed in ${expect.region}`);
      if (row.after) await input(row.after);
    } else if (expect.file) {
      await until(() => fs.existsSync(path.join(root, expect.file)), expect.file);
    }
    if (row.undo) await call('zerel_history', { action: 'undo' });
    // A dialog left open by a failed row must not take the next row's keys.
    if (failures.length) await input([{ key: 'Escape' }, { wait: 1 }, { key: 'Escape' }, { wait: 2 }]);
  }

  // The top bar's buttons follow their entries: greyed during Play as "Import assets…" and "Export game…"
  // are in the palette. 1280×800 layout: the two buttons' faces.
  const buttons = { 'Import assets': [306, 22, 390, 38], 'Export game': [410, 22, 488, 38] };
  await states.edit();
  await input([{ move: [640, 780] }, { wait: 3 }]);
  const editBar = await picture();
  await states.play();
  await input([{ wait: 3 }]);
  const playBar = await picture();
  for (const [label, face] of Object.entries(buttons))
    if (changed(editBar, playBar, face) < 0.2) failures.push(`the top bar's ${label} is drawn enabled during Play`);
  await input([{ move: [347, 30] }, { click: [347, 30] }, { wait: 3 }]);
  await states.edit();
  await input([{ move: [640, 780] }, { wait: 3 }]);
  if (changed(editBar, await picture()) > 0.004) failures.push('the top bar\'s Import assets ran during Play');

  const only = new RegExp(process.env.ZEREL_INPUTS_ONLY ?? '');
  const rows = table.entries.filter((row) => row.expect !== 'exit' && !row.untried && only.test(row.entry ?? row.group));
  const actionsSeen = new Set();
  for (const row of rows) {
    const query = row.query ?? row.entry ?? row.group;
    const what = `palette "${query}"`;
    actionsSeen.add(query);
    await tryRow(row, what, async (greyed) => {
      await input(palette(query));
      const shown = greyed ? await picture() : undefined;
      await input([{ key: 'Enter' }, { wait: 3 }]);
      return shown;
    });
  }
  for (const row of table.shortcuts.filter((row) => row.keys && only.test(row.shortcut))) {
    await tryRow(row, `shortcut ${row.shortcut}`, async () => {
      await input([...row.keys, { wait: 3 }]);
      return undefined;
    });
  }

  // Reveal in file manager from the Scenes and the Scripts lists runs file.reveal, whose failing opener is
  // reported as the Assets list's is. 1280×800 layout: the tab, its first row, the menu's Reveal row.
  for (const [list, tab, row, reveal] of [['Scenes', [333, 517], [300, 572], [381, 682]],
                                          ['Scripts', [400, 517], [330, 586], [410, 601]]]) {
    await states.edit();
    const logsBefore = (await observers.logs()).length;
    await input([{ click: tab }, { wait: 2 }, { click: row, button: 'secondary' }, { wait: 2 }, { move: reveal },
                 { click: reveal }, { wait: 3 }]);
    const pattern = new RegExp(`^Opening ${folder}/${list}: xdg-open could not open it \\(exit status 4\\)$`);
    const giveUp = Date.now() + 20000;
    let seen = false;
    while (!seen && Date.now() < giveUp) {
      seen = (await observers.logs()).slice(logsBefore - 1).some((line) => pattern.test(line));
      if (!seen) await new Promise((resolve) => setTimeout(resolve, 250));
    }
    if (!seen) failures.push(`Reveal from the ${list} list: no Console line like ${pattern}`);
  }

  assert.deepEqual(failures, [], `${failures.length} inputs without their effect`);

  // Last: Quit closes the editor.
  const child = client.transport?._process;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await states.edit();
  // Saved first: rows before leave the scene and the open script edited, and Quit then asks about them.
  await input([...palette('Scripts Save script'), { key: 'Enter' }, { wait: 3 }, { key: 'Escape' }, { wait: 2 }]);
  await call('zerel_scene_save', {});
  await input(palette('Project Quit ZEREL')).catch(() => {});
  await raw('zerel_ui_input', { events: [{ key: 'Enter' }, { wait: 3 }] }).catch(() => {});
  await exited;
}

await runParts({ everyEntryHasItsEffect }, { clients, root, passed: 'PASS: every listed input has its effect' });
