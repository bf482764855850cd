// The editor while it path traces on the device at hand (lavapipe here), measured from outside on
// `make run`'s sample project: how long the UI thread takes to answer get_status through the endpoint
// in Raster and in Path trace, and how many samples a second the tracer accumulates, and at what CPU
// time per sample, with its frames submitted in bands and submitted whole (ZEREL_TRACE_BANDS=0); each
// quiet and beside six busy loops on the same cores (the benchmark's own threads, under the same CPU
// mask as the editor); and how the window answers while the first switch to Path trace compiles the
// path tracer, on an empty cache folder and on a second start; and how soon a camera move in Path trace
// shows the moved view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/busy_loops.h"
#include "bench/editor_program.h"
#include "core/fs/temp_file.h"

namespace {

using namespace zerel;
using namespace std::chrono_literals;

using bench::BusyLoops;

// Path trace at half the viewport's width and height: a traced frame of the whole 1280-wide view
// takes half a minute on two CPU cores, and the cases must end well inside the benchmark's
// watchdog. The figures are per frame and per sample, which the size scales alike.
constexpr const char* kPathTrace = R"({"mode":"PathTrace","render_scale":0.5})";

// Waits until the status number `key` passes `above`; false after `limit`.
bool wait_for(const bench::EditorProgram& editor, const char* key, uint64_t above,
              std::chrono::seconds limit = std::chrono::seconds(900)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (editor.status_number(key).value_or(0) > above) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// range(0): 0 headless, 1 the window under a virtual display; range(1): 0 Raster, 1 Path trace;
// range(2): busy loops beside it.
void BM_UiRoundTripWhileTracing(benchmark::State& state) {
    const bool window = state.range(0) == 1;
    if (window && !bench::program_on_path("Xvfb")) return state.SkipWithError("Xvfb is not installed");
    auto started = bench::EditorProgram::start(window, {}, true);
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    if (!wait_for(editor, "rendered_frames", 0)) return state.SkipWithError("no first frame");
    if (state.range(1) == 1) {
        if (!editor.call("zerel_render_set", kPathTrace).ok())
            return state.SkipWithError("render.set failed");
        if (!wait_for(editor, "accumulated_samples", 0)) return state.SkipWithError("no traced frame");
    }
    BusyLoops busy(int(state.range(2)));
    std::this_thread::sleep_for(1s);
    std::vector<double> round_trips;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        if (!editor.call("zerel_get_status").ok()) return state.SkipWithError("get_status failed");
        round_trips.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        std::this_thread::sleep_for(50ms);  // as an agent polls, leaving the editor to its frames
    }
    state.counters["median_ms"] = percentile(round_trips, 0.5);
    state.counters["p90_ms"] = percentile(round_trips, 0.9);
    state.counters["max_ms"] = percentile(round_trips, 1.0);
    state.counters["samples"] = double(editor.status_number("accumulated_samples").value_or(0));
}
BENCHMARK(BM_UiRoundTripWhileTracing)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 6}})
    ->ArgNames({"window", "traced", "busy"})
    ->Iterations(40)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first switch to Path trace in the window under a virtual display, on a fresh cache folder
// (nothing compiled yet) or on the second start with the folder the first start filled (SPIR-V and
// lavapipe's shader cache, which the editor keeps there): the seconds to the first traced sample and
// the UI's round trip through the endpoint, every 100 ms from the switch to that sample. A first start
// takes the path tracer's quick code (no SPIR-V optimiser) and warms up the optimised code afterwards in
// the background; a second start takes the optimised code where those warm-ups finished.
// A later start compiles ahead in Raster, at the editor's priority, what the caches hold of the path
// tracer: a switch some seconds after the first frame finds it compiled.
// range(0): busy loops beside it; range(1): 0 the first start, 1 the second start after a first that
// ended at its first sample, 2 after a first that then waited in Raster for its background warm-ups;
// range(2): seconds in Raster after the first frame (and the busy loops' start) before the switch; only
// quiet (bench/later_starts.py measures switches at the first frame beside busy loops).
void BM_FirstSwitchToPathTrace(benchmark::State& state) {
    if (!bench::program_on_path("Xvfb")) return state.SkipWithError("Xvfb is not installed");
    auto cache = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-cache-"});
    if (!cache.ok()) return state.SkipWithError(cache.error().one_line().c_str());
    // The editor places lavapipe's cache in its own folder unless told otherwise.
    ::unsetenv("MESA_SHADER_CACHE_DIR");
    const std::vector<std::pair<std::string, std::string>> env{{"XDG_CACHE_HOME", cache->path().string()}};
    // Seconds from the switch to the first traced sample; the round trips meanwhile.
    auto first_sample = [](const bench::EditorProgram& editor, std::vector<double>& round_trips) -> double {
        const auto switched = std::chrono::steady_clock::now();
        if (!editor.call("zerel_render_set", kPathTrace).ok()) return -1;
        for (;;) {
            const auto began = std::chrono::steady_clock::now();
            const std::optional<uint64_t> samples = editor.status_number("accumulated_samples");
            round_trips.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
            if (samples.value_or(0) > 0) break;
            if (std::chrono::steady_clock::now() - switched > 10min) return -1;
            std::this_thread::sleep_for(100ms);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - switched).count();
    };
    if (state.range(1) >= 1) {
        auto first = bench::EditorProgram::start(true, {}, true, env);
        if (!first.ok()) return state.SkipWithError(first.error().one_line().c_str());
        std::vector<double> ignored;
        if (!wait_for(**first, "rendered_frames", 0) || first_sample(**first, ignored) < 0)
            return state.SkipWithError("the first start drew no traced sample");
        if (state.range(1) == 2) {
            if (!(*first)->call("zerel_render_set", R"({"mode":"Raster"})").ok())
                return state.SkipWithError("render.set failed");
            // Each finished warm-up of the optimised code leaves its mark beside the SPIR-V: the trace, its
            // reprojection and its display at least, then none for a while.
            const std::filesystem::path spirv = cache->path() / "zerel" / "pipelines" / "spirv";
            const auto marks = [&spirv] {
                std::error_code error;
                size_t count = 0;
                for (const auto& entry : std::filesystem::directory_iterator(spirv, error))
                    count += entry.path().extension() == ".warm" &&
                             !entry.path().filename().string().starts_with("driver-quick-");
                return count;
            };
            size_t seen = 0;
            auto since = std::chrono::steady_clock::now();
            for (const auto until = since + 15min; std::chrono::steady_clock::now() < until;) {
                if (const size_t now = marks(); now != seen) {
                    seen = now;
                    since = std::chrono::steady_clock::now();
                }
                if (seen >= 3 && std::chrono::steady_clock::now() - since > 5s) break;
                std::this_thread::sleep_for(500ms);
            }
        }
    }
    auto started = bench::EditorProgram::start(true, {}, true, env);
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    if (!wait_for(editor, "rendered_frames", 0)) return state.SkipWithError("no first frame");
    BusyLoops busy(int(state.range(0)));
    std::this_thread::sleep_for(std::chrono::seconds(state.range(2)));
    for (auto _ : state) {
        std::vector<double> round_trips;
        const double seconds = first_sample(editor, round_trips);
        if (seconds < 0) return state.SkipWithError("no traced sample within 10 minutes");
        state.counters["seconds_to_first_sample"] = seconds;
        state.counters["median_ms"] = percentile(round_trips, 0.5);
        state.counters["max_ms"] = percentile(round_trips, 1.0);
        state.counters["calls"] = double(round_trips.size());
    }
}
BENCHMARK(BM_FirstSwitchToPathTrace)
    ->ArgsProduct({{0, 6}, {0, 1, 2}, {0}})
    ->Args({0, 1, 10})
    ->ArgNames({"busy", "second_start", "wait_s"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// range(0): 1 frames in bands, 0 whole; range(1): busy loops beside it. Headless at its default size
// traced at half scale, timed from one new sample to another: a traced frame takes seconds on a CPU
// device, so counting samples over a fixed time would be off by up to one frame. The span ends at the
// first new sample once it holds 8 samples and 40 seconds, or 3 minutes: beside busy loops on two
// cores a sample takes half a minute, and 8 of them in each case would outlast the watchdog. Sample
// to sample, even the shorter span gives the rate of whole samples.
void BM_TracedSamplesPerSecond(benchmark::State& state) {
    const bool bands = state.range(0) == 1;
    auto started = bench::EditorProgram::start(false, {}, true, {{"ZEREL_TRACE_BANDS", bands ? "1" : "0"}});
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    if (!wait_for(editor, "rendered_frames", 0)) return state.SkipWithError("no first frame");
    if (!editor.call("zerel_render_set", kPathTrace).ok()) return state.SkipWithError("render.set failed");
    if (!wait_for(editor, "accumulated_samples", 0)) return state.SkipWithError("no traced frame");
    BusyLoops busy(int(state.range(1)));
    const auto samples = [&] { return editor.status_number("accumulated_samples").value_or(0); };
    // The next moment the count changes, and the count then; no moment when the tracer accumulated
    // nothing for 10 minutes.
    using Moment = std::optional<std::pair<std::chrono::steady_clock::time_point, uint64_t>>;
    const auto next_sample = [&](uint64_t after) -> Moment {
        const auto until = std::chrono::steady_clock::now() + 10min;
        uint64_t now_samples = samples();
        while (now_samples <= after) {
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(20ms);
            now_samples = samples();
        }
        return std::pair{std::chrono::steady_clock::now(), now_samples};
    };
    for (auto _ : state) {
        const Moment start = next_sample(samples());
        if (!start) return state.SkipWithError("no new sample in 10 minutes");
        const auto [began, first] = *start;
        const double cpu_began = bench::cpu_seconds(editor.pid());
        Moment end = next_sample(first);
        while (end && (end->second < first + 8 || end->first - began < 40s) && end->first - began < 3min)
            end = next_sample(end->second);
        if (!end) return state.SkipWithError("no new sample in 10 minutes");
        const auto [ended, last] = *end;
        const double seconds = std::chrono::duration<double>(ended - began).count();
        state.counters["samples_per_second"] = double(last - first) / seconds;
        // The editor's CPU time per sample (lavapipe's threads are its own): the busy loops beside
        // it change how long a sample takes, not much what it costs.
        state.counters["cpu_seconds_per_sample"] =
            (bench::cpu_seconds(editor.pid()) - cpu_began) / double(last - first);
        state.counters["samples"] = double(last - first);
        state.counters["seconds"] = seconds;
    }
}
BENCHMARK(BM_TracedSamplesPerSecond)
    ->ArgsProduct({{0, 1}, {0, 6}})
    ->ArgNames({"bands", "busy"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The field `key` of a tool call's answer value, as text; empty when the call failed or has none.
std::string answer_text(const Result<std::string>& line, const char* key) {
    if (!line.ok()) return {};
    Result<JsonValue> reply = parse_json_text(*line);
    if (!reply.ok() || reply->kind() != JsonValue::Kind::kObject) return {};
    const JsonValue* value = reply->as_object().find("value");
    const JsonValue* field =
        value && value->kind() == JsonValue::Kind::kObject ? value->as_object().find(key) : nullptr;
    return field && field->kind() == JsonValue::Kind::kString ? field->as_string() : std::string();
}

// A camera move in Path trace, headless at its default size: the seconds from the camera call to
// a plain capture's answer showing the moved view (on a device whose traced sample takes long, the
// view in raster ahead of its first sample), and to the status counting its first traced sample. Each
// iteration turns the camera by 0.3 rad one way or back, with the view traced for a while before.
// range(0): the render scale in percent; range(1): busy loops beside it.
void BM_CameraMoveInPathTrace(benchmark::State& state) {
    auto started = bench::EditorProgram::start(false, {}, true);
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    if (!wait_for(editor, "rendered_frames", 0)) return state.SkipWithError("no first frame");
    const std::string settings =
        R"({"mode":"PathTrace","render_scale":)" + std::to_string(double(state.range(0)) / 100.0) + "}";
    if (!editor.call("zerel_render_set", settings).ok()) return state.SkipWithError("render.set failed");
    if (!wait_for(editor, "accumulated_samples", 1)) return state.SkipWithError("no traced frames");
    BusyLoops busy(int(state.range(1)));
    const auto seconds_since = [](std::chrono::steady_clock::time_point began) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    std::vector<double> moved_view, first_sample;
    bool back = false;
    for (auto _ : state) {
        std::this_thread::sleep_for(3s);  // the old view's later samples on the device
        const std::string pose =
            std::string(R"({"target":[2.75,1.2,0],"distance":33.3,"pitch":0.72,"yaw":)") +
            (back ? "0.38" : "0.68") + "}";
        back = !back;
        const auto began = std::chrono::steady_clock::now();
        if (!editor.call("zerel_camera_set", pose).ok()) return state.SkipWithError("camera.set failed");
        const Result<std::string> plain = editor.call("zerel_viewport_capture", R"({"max_dimension":64})");
        if (answer_text(plain, "view") != "asked")
            return state.SkipWithError("the capture showed another view");
        moved_view.push_back(seconds_since(began));
        // Beside busy loops a sample at full scale outlasts a capture's deadline: the status says when
        // it came (the raster picture answered has none).
        if (!wait_for(editor, "accumulated_samples", 0, std::chrono::seconds(600)))
            return state.SkipWithError("no traced sample in 10 minutes");
        first_sample.push_back(seconds_since(began));
    }
    state.counters["moved_view_s"] = percentile(moved_view, 0.5);
    state.counters["moved_view_max_s"] = percentile(moved_view, 1.0);
    state.counters["first_sample_s"] = percentile(first_sample, 0.5);
    state.counters["first_sample_max_s"] = percentile(first_sample, 1.0);
}
BENCHMARK(BM_CameraMoveInPathTrace)
    ->ArgsProduct({{50, 100}, {0, 6}})
    ->ArgNames({"scale", "busy"})
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
