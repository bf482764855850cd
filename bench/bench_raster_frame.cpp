// The raster and the path-traced frame of `make run`'s sample project (156 objects, 121,496
// triangles) in the real headless editor with a 1280 × 720 viewport, framed on every entity as
// `make run` frames it, read from the editor's own profile (zerel_get_profile): for the raster frame
// the GPU's "Viewport total", its "Raster pass", "Sky" and "Geometry", and the CPU's preparation and
// "Record render commands"; for the traced frame its "Trace rays", "Temporal reprojection" and
// "Denoise / tone map", and the denoise's share of the frame; and the wait for the frame that shows
// the first point light added to the raster view. Quiet and beside six
// busy loops on the same cores: run it under `taskset -c` to choose them (the editor and the loops
// inherit the benchmark's CPU mask). On lavapipe a timestamp does not wait for the rasteriser, so a
// pass's span there is not its cost: the sky, drawn after the scene, reads about 0; its cost is what
// a frame without it saves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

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
Result<std::unique_ptr<bench::EditorProgram>> start_framed_sample(
    std::vector<std::pair<std::string, std::string>> env = {}) {
    std::unique_ptr<bench::EditorProgram> editor =
        ZEREL_TRY(bench::EditorProgram::start(false, {"--size", kWindowFor1280x720}, true, std::move(env)));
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

// Regular files under `folder` and its subfolders; 0 when it does not exist.
size_t files_under(const std::filesystem::path& folder) {
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        count += it->is_regular_file(error);
    return count;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// A point light above the framed target, in reach of what the camera sees.
std::string lamp_object(const JsonValue& camera) {
    const JsonValue* target = member(camera, "target");
    const double reach = number(member(camera, "distance"));
    double at[3] = {0, 0, 0};
    if (target && target->kind() == JsonValue::Kind::kArray && target->as_array().size() == 3)
        for (int i = 0; i < 3; ++i) at[i] = number(&target->as_array()[size_t(i)]);
    return "{\"object\":{\"kind\":\"point_light\",\"name\":\"Lamp\",\"transform\":{\"position\":[" +
           std::to_string(at[0]) + "," + std::to_string(at[1] + 0.15 * reach) + "," + std::to_string(at[2]) +
           "]},\"light\":{\"intensity\":" + std::to_string(0.5 * reach * reach) +
           ",\"range\":" + std::to_string(0.6 * reach) + "}}}";
}

// range(0): busy loops beside the editor; range(1): 1 when the caches hold what an editor before
// compiled for the same scene and light, 0 when they start empty. Each iteration starts the editor
// on the sample, frames it, turns the camera a little (an unlit frame), and five seconds later, as a
// user who looks first, adds the first point light (a raster frame without one leaves the lights'
// code out of its shaders): the call is timed until a capture shows it, with the longest status
// answer meanwhile; then a change of the light's intensity, for a lit frame without compiles. The
// files the light added to the SPIR-V and the driver's caches count what it compiled; the editor's
// resident memory is read at the end.
void BM_SampleFirstPointLight1280x720(benchmark::State& state) {
    ::unsetenv("MESA_SHADER_CACHE_DIR");  // the editor places lavapipe's cache in its own folder
    const bool warm = state.range(1) == 1;
    std::optional<TempDir> kept;
    if (warm) {
        auto made = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-cache-"});
        if (!made.ok()) return state.SkipWithError(made.error().one_line().c_str());
        kept = std::move(*made);
    }
    std::vector<double> resident, unlit_frames, waits, longest_calls, lit_frames, spirv_added, driver_added;
    // One session that fills the kept caches, then the timed ones.
    for (int run = warm ? -1 : 0; run < int(state.max_iterations); ++run) {
        std::optional<TempDir> fresh;
        if (!warm) {
            auto made = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-cache-"});
            if (!made.ok()) return state.SkipWithError(made.error().one_line().c_str());
            fresh = std::move(*made);
        }
        const std::filesystem::path cache = (warm ? *kept : *fresh).path();
        const std::filesystem::path pipelines = cache / "zerel" / "pipelines";
        auto started = start_framed_sample({{"XDG_CACHE_HOME", cache.string()}});
        if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
        const bench::EditorProgram& editor = **started;
        const Result<JsonValue> camera = answer(editor, "zerel_camera_get", "{}");
        if (!camera.ok()) return state.SkipWithError(camera.error().one_line().c_str());
        bench::BusyLoops busy(int(state.range(0)));
        // Times a change until a capture shows it (frames are counted as they are submitted; the
        // capture reads the picture back), and the longest status call meanwhile.
        const auto until_shown = [&](const char* tool, const std::string& args, double& longest) -> double {
            const auto began = std::chrono::steady_clock::now();
            if (const Result<JsonValue> changed = answer(editor, tool, args); !changed.ok()) {
                fmt::print(stderr, "{}: {}\n", tool, changed.error().one_line());
                return -1.0;
            }
            std::atomic<bool> shown = false;
            std::atomic<double> worst = 0.0;
            std::thread poller([&] {
                while (!shown.load()) {
                    const auto asked = std::chrono::steady_clock::now();
                    (void)editor.status_number("rendered_frames");
                    const double took =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                            .count();
                    if (took > worst.load()) worst = took;
                    std::this_thread::sleep_for(10ms);
                }
            });
            const Result<JsonValue> shot =
                answer(editor, "zerel_viewport_capture", R"({"scope":"viewport","max_dimension":64})");
            const double elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            shown = true;
            poller.join();
            longest = worst.load();
            if (!shot.ok()) fmt::print(stderr, "capture: {}\n", shot.error().one_line());
            return shot.ok() ? elapsed : -1.0;
        };
        double longest = 0.0;
        // A frame of the view turned a little, drawn beside the loops, before the light comes. The
        // caches are written as compiles finish; what they hold by now is the unlit frames'.
        const double unlit = until_shown("zerel_camera_set", R"({"yaw":0.45})", longest);
        if (unlit < 0) return state.SkipWithError("no frame after a camera move");
        std::this_thread::sleep_for(5s);
        const size_t spirv_before = files_under(pipelines / "spirv");
        const size_t driver_before = files_under(pipelines / "mesa");
        const double wait = until_shown("zerel_object_create", lamp_object(*camera), longest);
        if (wait < 0) return state.SkipWithError("no frame after the light was added");
        const Result<JsonValue> listed = answer(editor, "zerel_object_list", R"({"limit":500})");
        uint64_t lamp = 0;
        if (const JsonValue* items = listed.ok() ? member(*listed, "items") : nullptr;
            items && items->kind() == JsonValue::Kind::kArray)
            for (const JsonValue& item : items->as_array())
                if (const JsonValue* name = member(item, "name");
                    name && name->kind() == JsonValue::Kind::kString && name->as_string() == "Lamp")
                    lamp = uint64_t(number(member(item, "id")));
        double ignored = 0.0;
        const double lit = until_shown(
            "zerel_object_update",
            "{\"id\":" + std::to_string(lamp) + R"(,"patch":{"light":{"intensity":1}}})", ignored);
        if (lit < 0) return state.SkipWithError("no frame after the light changed");
        if (run < 0) continue;
        resident.push_back(double(bench::resident_bytes(editor.pid())) / double(1 << 20));
        unlit_frames.push_back(unlit);
        waits.push_back(wait);
        longest_calls.push_back(longest);
        lit_frames.push_back(lit);
        spirv_added.push_back(double(files_under(pipelines / "spirv") - spirv_before));
        driver_added.push_back(double(files_under(pipelines / "mesa") - driver_before));
    }
    for (auto _ : state) state.SetIterationTime(waits[size_t(state.iterations())] / 1000.0);
    state.counters["first_light_ms"] = median(waits);
    state.counters["longest_status_ms"] = median(longest_calls);
    state.counters["lit_frame_ms"] = median(lit_frames);
    state.counters["unlit_frame_ms"] = median(unlit_frames);
    state.counters["editor_resident_mib"] = median(resident);
    state.counters["spirv_files_added"] = median(spirv_added);
    state.counters["driver_files_added"] = median(driver_added);
    for (size_t i = 0; i < waits.size(); ++i)
        state.counters["first_light_ms_" + std::to_string(i)] = waits[i];
}
BENCHMARK(BM_SampleFirstPointLight1280x720)
    ->ArgsProduct({{0, 6}, {0, 1}})
    ->ArgNames({"busy", "warm"})
    ->Iterations(3)
    ->UseManualTime()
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
