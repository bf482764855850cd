// The raster frame: the playground's frame time at 1280 × 720 on lavapipe, the textured frame of
// a first-person project made by `zerel_cli init`, the CPU time of record_frame with 10,000 objects, the
// instance order of 10,000 records with levels of detail, the transient-light blocks from 40 effect
// lights and 200 authored lights, the path tracer's samples per second at 256 × 256, and the passes
// after its trace alone at 1280 × 720.
#include <benchmark/benchmark.h>

#include "bench/lavapipe_renderer.h"

#include <chrono>
#include <random>
#include <thread>

#include "core/fs/temp_file.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/tests/scene_cameras.h"
#include "render/device/device_config.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/raster_order.h"
#include "render/renderer/renderer.h"
#include "render/renderer/trace_slices.h"
#include "render/renderer/transient_lights.h"
#include "script/scaffold.h"

namespace {

using namespace zerel;
using namespace zerel::render;

using bench::kNoCache;
using bench::LavapipeRenderer;

void BM_RasterInstanceOrder(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<DrawSpan> draws;
    for (uint32_t first = 0; first < n; first += 100) draws.push_back({first, std::min(first + 100, n)});
    std::vector<uint8_t> levels(n);
    std::mt19937 random(7);
    for (uint8_t& l : levels) l = static_cast<uint8_t>(random() % 4);
    for (auto _ : state) benchmark::DoNotOptimize(raster_instance_order(n, draws, levels));
}
BENCHMARK(BM_RasterInstanceOrder)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_TransientLights(benchmark::State& state) {
    std::vector<EffectLightRecord> effect(40);
    std::vector<AuthoredLight> authored(200);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    for (size_t i = 0; i < effect.size(); ++i) {
        effect[i].generation = i + 1;
        effect[i].position = {spread(random), spread(random), spread(random)};
        effect[i].light.intensity = 2.0f;
        effect[i].light.radius = 5.0f;
        effect[i].light.lifetime = 10.0f;
        effect[i].light.importance = 1.0f;
    }
    for (AuthoredLight& a : authored) a.position = {spread(random), spread(random), spread(random)};
    const std::map<uint64_t, double> starts;
    for (auto _ : state) {
        const auto selected = select_effect_lights(effect_light_candidates(effect, starts, 1.0, {}));
        benchmark::DoNotOptimize(build_transient_lights(selected, authored, {}, false));
    }
}
BENCHMARK(BM_TransientLights)->Unit(benchmark::kMicrosecond);

// Builds the lavapipe renderer, uploads `scene`, sizes the viewport and, when `traced`, has it trace one
// sample a frame; false when the benchmark is skipped (it says why).
bool ready_on_lavapipe(LavapipeRenderer& lp, const Scene& scene, RenderSize size, bool traced,
                       benchmark::State& state) {
    if (!lp.build()) {
        state.SkipWithError("no lavapipe device");
        return false;
    }
    Renderer& r = *lp.renderer;
    if (!r.upload_scene_materials(scene, ".", kTextureBudget, kRequestedMaxEdge, false)) {
        state.SkipWithError("upload failed");
        return false;
    }
    if (traced) {
        r.settings.path_trace = true;
        r.settings.samples_per_frame = 1;
    }
    resize_viewport(*lp.device, r.error_slot(), r.layouts, r.targets, size);
    return true;
}

// GPU frame time: record, submit and wait for one playground frame at 1280 × 720.
void BM_PlaygroundFrame1280x720(benchmark::State& state) {
    LavapipeRenderer lp;
    const Scene scene = material_playground_scene();
    if (!ready_on_lavapipe(lp, scene, {1280, 720}, false, state)) return;
    Renderer& r = *lp.renderer;
    for (auto _ : state) {
        const auto index = lp.device->submit(record_frame(r, {&scene, material_playground_camera()}));
        frame_submitted(r);
        lp.device->poll(gpu::PollMode::Wait, index);
    }
    lp.renderer.reset();
}
BENCHMARK(BM_PlaygroundFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

// GPU frame time of the first-person project made by `zerel_cli init`, framed by `camera` at
// `size`; without its objects when `objects` is false.
void time_first_person_project(benchmark::State& state, const OrbitCamera& camera, RenderSize size,
                               bool objects) {
    auto dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"});
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = dir->path() / "yard";
    auto manifest = scaffold_project({.root = root, .name = std::nullopt, .empty = false, .rust = false});
    auto scene = manifest ? load_scene_file(root / manifest->start_scene) : Result<Scene>(manifest.error());
    LavapipeRenderer lp;
    if (!scene || !lp.build()) {
        state.SkipWithError("no project or no lavapipe device");
        return;
    }
    if (!objects) scene->objects.clear();
    Renderer& r = *lp.renderer;
    if (!r.upload_scene_materials(*scene, root, kTextureBudget, kRequestedMaxEdge, false)) {
        state.SkipWithError("upload failed");
        return;
    }
    resize_viewport(*lp.device, r.error_slot(), r.layouts, r.targets, size);
    for (auto _ : state) {
        const auto index = lp.device->submit(record_frame(r, {&*scene, camera}));
        frame_submitted(r);
        lp.device->poll(gpu::PollMode::Wait, index);
    }
    lp.renderer.reset();
}

// The textured courtyard (1254-texel maps) at 480 × 270.
void BM_FirstPersonProjectFrame480x270(benchmark::State& state) {
    const OrbitCamera camera = first_person_camera();
    time_first_person_project(state, camera, {480, 270}, true);
}
BENCHMARK(BM_FirstPersonProjectFrame480x270)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raster background alone at 1280 × 720: the project's sky and lit ground with its objects taken
// out, so that every pixel is the background's. range(0): the camera's pitch in hundredths of a
// radian; 60 looks down on the ground as `make run`'s framing does, 5 shows the horizon with sky
// above it.
void BM_SkyAndGround1280x720(benchmark::State& state) {
    OrbitCamera camera;
    camera.target = {0.0f, 1.0f, 0.0f};
    camera.yaw = 0.8f;
    camera.pitch = float(state.range(0)) * 0.01f;
    camera.distance = 30.0f;
    camera.fov_degrees = 60.0f;
    time_first_person_project(state, camera, {1280, 720}, false);
}
BENCHMARK(BM_SkyAndGround1280x720)
    ->ArgName("pitch")
    ->Arg(60)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Path-traced samples per second: one sample per pixel per frame of the playground at 256 × 256,
// recorded, submitted and waited for. The first frame, which compiles the path tracer, is not timed.
void BM_PathTracedPlaygroundSamples256x256(benchmark::State& state) {
    LavapipeRenderer lp;
    const Scene scene = material_playground_scene();
    if (!ready_on_lavapipe(lp, scene, {256, 256}, true, state)) return;
    Renderer& r = *lp.renderer;
    const auto frame = [&] {
        if (r.frame.accumulated_samples >= 4096) r.frame.accumulated_samples = 0;
        const auto index = lp.device->submit(record_frame(r, {&scene, material_playground_camera()}));
        frame_submitted(r);
        lp.device->poll(gpu::PollMode::Wait, index);
    };
    frame();
    for (auto _ : state) frame();
    state.counters["samples_per_second"] =
        benchmark::Counter(double(state.iterations()) * 256.0 * 256.0, benchmark::Counter::kIsRate);
    lp.renderer.reset();
}
BENCHMARK(BM_PathTracedPlaygroundSamples256x256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// One pass after the playground's traced frame at 1280 × 720, submitted whole again and waited
// for: it reads what the frame's trace wrote and writes what it wrote, so each run does the same
// work. Its CPU column is the process's CPU time: on a CPU device the pass's own work, which other
// work on the same cores stretches in wall time but not there. range(0): 1 the temporal
// reprojection, 2 the denoise and tone map.
void BM_TracedFramePass1280x720(benchmark::State& state) {
    LavapipeRenderer lp;
    const Scene scene = material_playground_scene();
    if (!ready_on_lavapipe(lp, scene, {1280, 720}, true, state)) return;
    Renderer& r = *lp.renderer;
    const auto submit = [&](std::vector<gpu::CommandBuffer> buffers) {
        lp.device->poll(gpu::PollMode::Wait, lp.device->submit(std::move(buffers)));
    };
    // Raster frames while the tracer compiles, then a traced one, whose history the next frame's
    // temporal pass reprojects.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    do {
        submit(record_frame(r, {&scene, material_playground_camera()}));
        frame_submitted(r);
        if (!r.frame.traced) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (!r.frame.traced && std::chrono::steady_clock::now() < until);
    std::vector<gpu::CommandBuffer> buffers = record_frame(r, {&scene, material_playground_camera()});
    std::optional<TracedFrameParts> parts;
    if (r.frame.traced) parts = split_traced_frame(buffers);
    const size_t timed = size_t(state.range(0));
    if (!parts || parts->passes.size() <= timed) return state.SkipWithError("no traced frame to cut");
    std::vector<gpu::CommandBuffer> frame;
    for (const BandedPass& pass : parts->passes) {
        for (const gpu::CommandBuffer& before : pass.before) frame.push_back(before);
        frame.push_back(pass_band(pass, 0, pass.group_rows));
    }
    for (gpu::CommandBuffer& after : parts->after) frame.push_back(std::move(after));
    submit(std::move(frame));
    frame_submitted(r);
    // Pipelines still compiling in the background would share the cores with the timed pass.
    while (r.prewarm && !r.prewarm->idle() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const BandedPass& pass = parts->passes[timed];
    for (auto _ : state) submit({pass_band(pass, 0, pass.group_rows)});
    lp.renderer.reset();
}
BENCHMARK(BM_TracedFramePass1280x720)
    ->ArgName("pass")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// CPU time of record_frame alone with 10,000 cube objects, on the recording fake.
void BM_RecordFrame10000Objects(benchmark::State& state) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto built = Renderer::create(device, GpuErrorSlot(), kNoCache);
    if (!built) {
        state.SkipWithError("renderer construction failed");
        return;
    }
    Renderer& r = **built;
    Scene scene = material_playground_scene();
    for (uint32_t i = 0; i < 10'000; ++i) {
        Object o;
        o.id = 1000 + i;
        o.primitive = i % 2 ? PrimitiveKind::Cube : PrimitiveKind::Sphere;
        o.transform.position = {float(i % 100) * 2.0f, 0.5f, float(i / 100) * 2.0f};
        scene.objects.push_back(o);
    }
    record_frame(r, {&scene, material_playground_camera()});
    for (auto _ : state) benchmark::DoNotOptimize(record_frame(r, {&scene, material_playground_camera()}));
}
BENCHMARK(BM_RecordFrame10000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
