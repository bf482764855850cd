// The frame-preparation worker's costs: the hand-off latency from a frame
// request to the published frame record over the real threads (the renderer
// draws nothing), the GPU hand-off of a submitted frame to the UI on their shared
// device, the viewport capture's encode at 3840 pixels, and the headless
// editor's frames per second against its frame-rate cap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/fs/temp_file.h"
#include "core/thread/channel.h"
#include "editor/app/profile_output.h"
#include "editor/program/headless_run.h"
#include "editor/remote/capture_image.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/headless_services.h"
#include "editor/worker/null_renderer.h"
#include "editor/worker/pipeline.h"

namespace {

using namespace zerel;
using editor::CaptureJob;
using namespace zerel::editor::worker;

// range(0): scheduling mode.
void BM_FrameHandoffLatency(benchmark::State& state) {
    auto handle = start_frame_preparation(
        WorkerStart{.make_renderer = []() -> Result<std::unique_ptr<FrameRenderer>> {
                        return std::unique_ptr<FrameRenderer>(std::make_unique<NullFrameRenderer>());
                    },
                    .scene = std::make_shared<const Scene>(),
                    .settings = {.workers = 1}});
    if (!handle.ok()) return state.SkipWithError(handle.error().one_line().c_str());
    PipelineHandle& pipeline = *handle.value();
    FrameRequest request;
    request.scheduling = SchedulingMode(state.range(0));
    request.reference = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pipeline.write_request(request);
        pipeline.send({.kind = PipelineCommand::Kind::Wake});
        while (!pipeline.take_frame_record()) std::this_thread::yield();
    }
}
BENCHMARK(BM_FrameHandoffLatency)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The GPU hand-off on the device the UI shares (lavapipe here): from submitting a recorded frame of
// the start scene at 640x360 to the UI being able to take it (its copy finished on the GPU).
void BM_GpuFrameHandOff(benchmark::State& state) {
    auto gpu = create_shared_gpu_device();
    if (!gpu.ok()) return state.SkipWithError(gpu.error().one_line().c_str());
    auto exchange = std::make_shared<ViewportExchange>(gpu->device);
    auto renderer = GpuFrameRenderer::create_on(gpu->device, ".", nullptr, exchange);
    if (!renderer.ok()) return state.SkipWithError(renderer.error().one_line().c_str());
    const Scene scene;
    (*renderer)->size_viewport(640, 360, false);
    (*renderer)->update_scene(scene, std::nullopt, false, false);
    for (auto _ : state) {
        state.PauseTiming();
        RecordedFrame frame = (*renderer)->record_frame(scene, OrbitCamera{}, std::nullopt);
        state.ResumeTiming();
        (*renderer)->submit(std::move(frame.work), [] {});
        while (!exchange->has_new()) (*renderer)->poll();
        benchmark::DoNotOptimize(exchange->take_newest());
    }
}
BENCHMARK(BM_GpuFrameHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

Image gradient(uint32_t width, uint32_t height) {
    Image image{width, height, PixelFormat::R8G8B8A8, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x ^ y) & 255);
            p[3] = 255;
        }
    return image;
}

// range(0): the longest side asked for (3840 keeps the picture, 1920 halves it).
void BM_CaptureEncode3840(benchmark::State& state) {
    CaptureJob job;
    job.scope = "window";
    job.screenshot = std::make_shared<const Image>(gradient(3840, 2160));
    job.max_dimension = uint32_t(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(editor::encode_capture(job));
}
BENCHMARK(BM_CaptureEncode3840)->Arg(3840)->Arg(1920)->Unit(benchmark::kMillisecond);

// The headless editor on the first Vulkan device (lavapipe here) over its start scene, a 320x240
// display (its UI painted off-screen where the device allows), asked for a repaint every
// millisecond; range(0) is --max-fps. Reports the frames per second its profile output gives, as
// `--profile` readers see them.
void BM_HeadlessFramesPerSecond(benchmark::State& state) {
    // A folder of its own, removed at the end: its project, settings and pipeline cache.
    Result<TempDir> made = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-headless-"});
    if (!made.ok()) return state.SkipWithError(made.error().one_line().c_str());
    const std::filesystem::path folder = made->path();
    std::filesystem::create_directories(folder / "project" / "Scenes");
    std::filesystem::create_directories(folder / "pipelines");  // lavapipe makes its folder in it, not the path
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("ZEREL_PIPELINE_CACHE_DIR", (folder / "pipelines").c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DIR", (folder / "pipelines" / "mesa").c_str(), 1);
    auto services = gpu_renderer_services();
    if (!services.ok()) return state.SkipWithError(services.error().one_line().c_str());
    auto signal = std::make_shared<editor::HeadlessSignal>();
    auto [sender, snapshots] = make_bounded_channel<JsonValue>(64);
    editor::AppLaunchSettings settings;
    settings.project = folder / "project";
    settings.mcp_enabled = false;
    settings.profile_output = std::make_unique<editor::ProfileOutputHandle>();
    settings.profile_output->sender = std::move(sender);
    std::atomic<bool> ended = false;
    std::thread run([&] {
        Status status =
            editor::run_headless(std::move(services).value(),
                                 editor::HeadlessDisplaySettings{320, 240, 1.0f, uint32_t(state.range(0))},
                                 signal, std::move(settings));
        if (!status.ok()) std::fprintf(stderr, "headless run: %s\n", status.error().one_line().c_str());
        ended = true;
    });
    // Something on screen keeps changing: a repaint is asked for every millisecond.
    std::thread pump([&] {
        while (!ended && !signal->quit) {
            editor::request_headless_repaint(*signal, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The frame rate of the first snapshot showing frames once `wait` has passed; none when no such
    // snapshot comes within `limit`.
    const auto fps_after = [&](std::chrono::seconds wait,
                               std::chrono::seconds limit) -> std::optional<double> {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < start + limit) {
            Received<JsonValue> snapshot = snapshots.receive_until(start + limit);
            if (!snapshot) return std::nullopt;
            if (std::chrono::steady_clock::now() < start + wait) continue;
            const JsonValue* field =
                snapshot->kind() == JsonValue::Kind::kObject ? snapshot->as_object().find("ui_fps") : nullptr;
            if (field && field->kind() == JsonValue::Kind::kFloat && field->as_float() > 0)
                return field->as_float();
        }
        return std::nullopt;
    };
    // Start-up on lavapipe takes seconds; a run without frames for two minutes is stuck.
    if (!fps_after(std::chrono::seconds(0), std::chrono::seconds(120))) {
        state.SkipWithError("the headless editor painted no frame within two minutes");
    } else {
        for (auto _ : state) {
            const std::optional<double> fps = fps_after(std::chrono::seconds(3), std::chrono::seconds(60));
            if (!fps) {
                state.SkipWithError("the headless editor stopped painting");
                break;
            }
            state.counters["fps"] = *fps;
            state.counters["max_fps"] = double(state.range(0));
        }
    }
    editor::raise_headless_quit(*signal);
    pump.join();
    run.join();
}
BENCHMARK(BM_HeadlessFramesPerSecond)->Arg(10)->Arg(30)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
