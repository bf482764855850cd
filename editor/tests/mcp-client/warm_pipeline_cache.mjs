// Fills the tests' pipeline cache once, before the MCP client tests (a ctest fixture), so that each of
// them, starting from a copy, finds what every editor compiles first: a headless editor over the
// template project draws raster frames, path traces until samples accumulate, draws raster again, and
// is closed once its background compiles have ended.
import fs from 'node:fs';
import path from 'node:path';
import { drawn, endInput, initProject, scriptPaths, sharedPipelineCache, startHeadlessEditor, until }
  from './test_parts.mjs';

if (!sharedPipelineCache) {
  console.log('no ZEREL_PIPELINE_CACHE_DIR: nothing to fill');
  process.exit(0);
}
const { editor, cli, root } = scriptPaths('zerel-warm-pipelines-');
const cpuSeconds = (pid) => {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
};
let client;
try {
  const folder = initProject(cli, path.join(root, 'project'));
  const started = await startHeadlessEditor({ editor, root, folder, size: '640x360', name: 'warm-pipelines',
    env: { ZEREL_PIPELINE_CACHE_DIR: sharedPipelineCache, MESA_SHADER_CACHE_DIR: path.join(sharedPipelineCache, 'mesa') } });
  ({ client } = started);
  const { call, status } = started;
  await until(async () => drawn(await status()), 'a raster frame');
  await call('zerel_render_set', { mode: 'PathTrace' });
  await until(async () => (await status()).accumulated_samples >= 16, 'traced samples');
  const traced = (await status()).rendered_frames;
  await call('zerel_render_set', { mode: 'Raster' });
  await until(async () => (await status()).rendered_frames > traced, 'a raster frame after tracing');
  // The background compiles (the path tracer's variants, optimised code) end in a stretch of little CPU.
  const { pid } = await status();
  await until(async () => {
    const before = cpuSeconds(pid);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    return cpuSeconds(pid) - before < 0.3;
  }, 'the background compiles to end', 0);
  await endInput(client);
  console.log(`pipeline cache filled in ${sharedPipelineCache}`);
} catch (error) {
  console.error(error);
  process.exitCode = 1;
  await client?.close().catch(() => {});
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
