// The raster and the path-traced frame of `make run`'s sample project (156 objects, 121,496
// triangles) in the real headless editor with a 1280 × 720 viewport, framed on every entity as
// `make run` frames it, read from the editor's own profile (zerel_get_profile): for the raster frame
// the GPU's "Viewport total", its "Raster pass", "Sky" and "Geometry", and the CPU's preparation and
// "Record render commands"; for the traced frame its "Trace rays", "Temporal reprojection" and
// "Denoise / tone map", and the denoise's share of the frame. Quiet and beside six
// busy loops on the same cores: run it under `taskset -c` to choose them (the editor and the loops
// inherit the benchmark's CPU mask). On lavapipe a timestamp does not wait for the rasteriser, so a
// pass's span there is not its cost: the sky, drawn after the scene, reads about 0; its cost is what
// a frame without it saves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_loops.h"
#include "bench/editor_program.h"

namespace {

using namespace zerel;
using namespace std::chrono_literals;

// The panels around the viewport at a scale of 1: this window size leaves a 1280 × 720 viewport.
constexpr const char* kWindowFor1280x720 = "1805x1105";
constexpr int kFrames = 16;

const JsonValue* member(const JsonValue& value, const char* key) {
    return value.kind() == JsonValue::Kind::kObject ? value.as_object().find(key) : nullptr;
}

double number(const JsonValue* value) {
    if (!value) return 0.0;
    switch (value->kind()) {
        case JsonValue::Kind::kUnsigned:
            return double(value->as_unsigned());
        case JsonValue::Kind::kFloat:
            return value->as_float();
        default:
            return 0.0;
    }
}

// The structured answer of a tool call, or an error.
Result<JsonValue> answer(const bench::EditorProgram& editor, const std::string& tool,
                         const std::string& args) {
    Result<std::string> line = editor.call(tool, args);
    if (!line.ok()) return std::move(line).error();
    JsonValue reply = ZEREL_TRY(parse_json_text(*line));
    const JsonValue* value = member(reply, "value");
    if (!value) return Error(tool + " answered: " + *line);
    return *value;
}

// Points the camera at every entity, as `make run`'s capture does.
Status frame_everything(const bench::EditorProgram& editor) {
    const JsonValue listed = ZEREL_TRY(answer(editor, "zerel_object_list", R"({"limit":500})"));
    std::string ids;
    if (const JsonValue* items = member(listed, "items"); items && items->kind() == JsonValue::Kind::kArray)
        for (const JsonValue& item : items->as_array())
            ids += (ids.empty() ? "" : ",") + std::to_string(uint64_t(number(member(item, "id"))));
    const JsonValue focused = ZEREL_TRY(answer(editor, "zerel_camera_focus", "{\"ids\":[" + ids + "]}"));
    ZEREL_TRY(answer(editor, "zerel_selection_set", R"({"ids":[]})"));
    const double distance = number(member(focused, "distance")) * 0.8;
    ZEREL_TRY(answer(editor, "zerel_camera_set", "{\"distance\":" + std::to_string(distance) + "}"));
    return Status();
}

// Waits until the editor has drawn a frame after `after`; false after a minute.
bool wait_for_frame(const bench::EditorProgram& editor, uint64_t after) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        if (editor.status_number("rendered_frames").value_or(0) > after) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The editor on the sample with a 1280 × 720 viewport, its first frame drawn and the camera framed
// on every entity; an error when any of it fails.
Result<std::unique_ptr<bench::EditorProgram>> start_framed_sample() {
    std::unique_ptr<bench::EditorProgram> editor =
        ZEREL_TRY(bench::EditorProgram::start(false, {"--size", kWindowFor1280x720}, true));
    if (!wait_for_frame(*editor, 0)) return Error("no first frame");
    // On a busy machine the first frames can come before the panels have their final sizes.
    std::string seen = "no size";
    for (auto until = std::chrono::steady_clock::now() + 60s;; std::this_thread::sleep_for(50ms)) {
        const Result<JsonValue> status = answer(*editor, "zerel_get_status", "{}");
        const JsonValue* size = status.ok() ? member(*status, "viewport_size") : nullptr;
        if (size && size->kind() == JsonValue::Kind::kArray && size->as_array().size() == 2) {
            const double width = number(&size->as_array()[0]), height = number(&size->as_array()[1]);
            if (width == 1280 && height == 720) break;
            seen = std::to_string(int(width)) + " x " + std::to_string(int(height));
        }
        if (std::chrono::steady_clock::now() >= until) return Error("the viewport is " + seen + ", not 1280 x 720");
    }
    ZEREL_TRY(frame_everything(*editor));
    return editor;
}

// The mean of the profile's row `key`; 0 when it has none.
double profile_mean(const JsonValue& statistics, const char* key) {
    const JsonValue* stage = member(statistics, key);
    return stage ? number(member(*stage, "mean")) : 0.0;
}

// The statistics of the editor's profile, or an error.
Result<JsonValue> profile_statistics(const bench::EditorProgram& editor) {
    const JsonValue profile = ZEREL_TRY(answer(editor, "zerel_get_profile", "{}"));
    const JsonValue* statistics = member(profile, "profile");
    if (statistics) statistics = member(*statistics, "statistics");
    if (!statistics) return Error("no profile statistics");
    return *statistics;
}

// range(0): busy loops beside the editor. Each iteration turns the camera a little and waits for
// the frame that shows it.
void BM_SampleRasterFrame1280x720(benchmark::State& state) {
    auto started = start_framed_sample();
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    bench::BusyLoops busy(int(state.range(0)));
    // Two frames to settle (levels of detail, the framing), then the profile starts over.
    for (int i = 0; i < 2; ++i) {
        const uint64_t drawn = editor.status_number("rendered_frames").value_or(0);
        (void)editor.call("zerel_camera_set", R"({"yaw":)" + std::to_string(0.5 + 0.01 * i) + "}");
        if (!wait_for_frame(editor, drawn)) return state.SkipWithError("no frame after a camera move");
    }
    (void)editor.call("zerel_clear_profile");
    const double cpu_before = bench::cpu_seconds(editor.pid());
    int turn = 0;
    for (auto _ : state) {
        const uint64_t drawn = editor.status_number("rendered_frames").value_or(0);
        (void)editor.call("zerel_camera_set",
                          R"({"yaw":)" + std::to_string(0.52 + 0.002 * (turn++ % 8)) + "}");
        if (!wait_for_frame(editor, drawn)) return state.SkipWithError("no frame after a camera move");
    }
    const double cpu = bench::cpu_seconds(editor.pid()) - cpu_before;
    const Result<JsonValue> statistics = profile_statistics(editor);
    if (!statistics.ok()) return state.SkipWithError(statistics.error().one_line().c_str());
    const auto mean = [&](const char* key) { return profile_mean(*statistics, key); };
    const double viewport = mean("gpu_viewport_ms");
    state.counters["viewport_ms"] = viewport;
    state.counters["raster_pass_ms"] = mean("GPU Raster pass");
    state.counters["sky_ms"] = mean("GPU Sky");
    state.counters["geometry_ms"] = mean("GPU Geometry");
    state.counters["prepare_ms"] = mean("prepare_ms");
    state.counters["record_ms"] = mean("CPU Record render commands");
    state.counters["editor_cpu_ms_per_frame"] = 1000.0 * cpu / double(state.iterations());
}
BENCHMARK(BM_SampleRasterFrame1280x720)
    ->ArgsProduct({{0, 6}})
    ->ArgNames({"busy"})
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// range(0): busy loops beside the editor. The same view path traced at the viewport's full size,
// the camera still: each iteration waits for the next traced frame (a sample per pixel, seconds on
// a CPU device). The traced frame's passes are submitted in bands; each pass's span runs from its
// first band to its last.
void BM_SampleTracedFrame1280x720(benchmark::State& state) {
    auto started = start_framed_sample();
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    if (!answer(editor, "zerel_render_set", R"({"mode":"PathTrace","render_scale":1})").ok())
        return state.SkipWithError("render.set failed");
    const auto samples = [&] { return editor.status_number("accumulated_samples").value_or(0); };
    // A traced frame beside busy loops takes tens of seconds; none in ten minutes is a failure.
    const auto wait_for_sample = [&](uint64_t after) {
        for (auto until = std::chrono::steady_clock::now() + 600s; std::chrono::steady_clock::now() < until;) {
            if (samples() > after) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    // The first traced frame compiles the tracer's pipelines; the profile starts after it.
    if (!wait_for_sample(0)) return state.SkipWithError("no traced frame");
    bench::BusyLoops busy(int(state.range(0)));
    if (!wait_for_sample(samples())) return state.SkipWithError("no traced frame");
    (void)editor.call("zerel_clear_profile");
    for (auto _ : state)
        if (!wait_for_sample(samples())) return state.SkipWithError("no traced frame in 10 minutes");
    const Result<JsonValue> statistics = profile_statistics(editor);
    if (!statistics.ok()) return state.SkipWithError(statistics.error().one_line().c_str());
    const auto mean = [&](const char* key) { return profile_mean(*statistics, key); };
    const double viewport = mean("gpu_viewport_ms");
    const double denoise = mean("GPU Denoise / tone map");
    state.counters["viewport_ms"] = viewport;
    state.counters["trace_ms"] = mean("GPU Trace rays");
    state.counters["temporal_ms"] = mean("GPU Temporal reprojection");
    state.counters["denoise_ms"] = denoise;
    state.counters["denoise_share"] = viewport > 0.0 ? denoise / viewport : 0.0;
}
BENCHMARK(BM_SampleTracedFrame1280x720)
    ->ArgsProduct({{0, 6}})
    ->ArgNames({"busy"})
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
