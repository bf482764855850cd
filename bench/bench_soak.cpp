// Resident memory of the running editor under long agent work, which must level off (grow at most 5 %
// after the warm-up, or the benchmark fails):
// - the headless editor over the template project for 2,000 frames in each mode, raster and then path
//   traced, each frame asked for as an agent would (the camera moved by one step over the endpoint);
//   a CPU renderer on a busy machine draws path-traced frames slowly, so each mode stops at its time
//   budget (ZEREL_SOAK_SECONDS, 300 s by default) and reports how many frames it reached; the warm-up
//   is 100 frames and the background compiles the mode starts;
// - an agent's mixed loop on `make run`'s sample project (status every 200 ms, a viewport capture
//   every 5 s, a cube created and deleted every second), headless for 30 minutes and in the window
//   under a virtual display for 10 (ZEREL_SOAK_MINUTES sets both), resident memory printed each
//   minute and compared between minute 3 and the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/editor_program.h"
#include "render/lib/pipeline_prewarm.h"

namespace {

using namespace zerel;
using namespace std::chrono_literals;

constexpr uint64_t kEarly = 100, kFrames = 2000;
// Resident memory may grow at most this much, in per cent, from the end of the warm-up to the end.
constexpr double kMostGrowthPct = 5.0;

// The growth in per cent; an error in `state` when it is over the limit.
double check_growth(benchmark::State& state, const std::string& what, uint64_t warm, uint64_t last) {
    const double growth = 100.0 * (double(last) - double(warm)) / double(warm);
    if (growth > kMostGrowthPct) {
        const std::string message = what + ": resident memory grew " + std::to_string(growth) +
                                    " % after the warm-up, more than " + std::to_string(kMostGrowthPct) + " %";
        state.SkipWithError(message.c_str());
    }
    return growth;
}

std::chrono::seconds mode_budget() {
    const char* text = std::getenv("ZEREL_SOAK_SECONDS");
    const long seconds = text ? std::atol(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 300);
}

// Moves the camera by one step and waits for the frame that shows it. False when none came for a
// minute in which the editor also did no work: a CPU device compiles a shader on its first use
// inside its queue, for minutes on a busy machine, and draws nothing meanwhile.
bool next_frame(const bench::EditorProgram& editor, uint64_t step) {
    const std::optional<uint64_t> before = editor.status_number("rendered_frames");
    if (!before) return false;
    if (!editor.call("zerel_camera_set", "{\"yaw\":" + std::to_string(0.002 * double(step)) + "}").ok())
        return false;
    auto last_progress = std::chrono::steady_clock::now();
    double cpu_mark = bench::cpu_seconds(editor.pid());
    while (std::chrono::steady_clock::now() - last_progress < 60s) {
        const std::optional<uint64_t> now = editor.status_number("rendered_frames");
        if (!now) return false;
        if (*now > *before) return true;
        if (const double cpu = bench::cpu_seconds(editor.pid()); cpu - cpu_mark >= 5.0) {
            cpu_mark = cpu;
            last_progress = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Whether one of the editor's background compiles (the path tracer's variants ahead of use, the
// optimised code after a quick first compile) is running: a thread of theirs is there.
bool background_compiles(pid_t pid) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(render::kPrewarmThreadName) || name.starts_with(render::kOptimisedWarmUpThreadName))
            return true;
    }
    return false;
}

void BM_SoakTemplateScene(benchmark::State& state) {
    auto started = bench::EditorProgram::start(false, {"--size", "960x540"});
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    for (auto _ : state) {
        uint64_t step = 0;
        for (const char* mode : {"Raster", "PathTrace"}) {
            const std::string settings = std::string(R"({"mode":")") + mode + "\"}";
            if (!editor.call("zerel_render_set", settings).ok())
                return state.SkipWithError("render.set failed");
            // The warm-up ends after kEarly frames once the background compiles the mode started have
            // ended: the code they add stays, but is no growth.
            uint64_t early = 0, warm_frames = 0;
            uint64_t frames = 0;
            const auto until = std::chrono::steady_clock::now() + mode_budget();
            while (frames < kFrames && (warm_frames == 0 || std::chrono::steady_clock::now() < until)) {
                if (!next_frame(editor, ++step))
                    return state.SkipWithError("the editor stopped drawing frames");
                if (++frames >= kEarly && warm_frames == 0 && !background_compiles(editor.pid())) {
                    early = bench::resident_bytes(editor.pid());
                    warm_frames = frames;
                }
            }
            if (frames < kFrames)
                std::printf("%s: the time budget of %lld s ended after %llu frames\n", mode,
                            static_cast<long long>(mode_budget().count()),
                            static_cast<unsigned long long>(frames));
            const uint64_t late = bench::resident_bytes(editor.pid());
            const double growth = check_growth(state, mode, early, late);
            state.counters[std::string(mode) + "_rss_warm_mb"] = double(early) / (1 << 20);
            state.counters[std::string(mode) + "_rss_last_mb"] = double(late) / (1 << 20);
            state.counters[std::string(mode) + "_frames"] = double(frames);
            state.counters[std::string(mode) + "_growth_pct"] = growth;
            state.counters[std::string(mode) + "_warm_frames"] = double(warm_frames);
            std::printf("%s: resident %.1f MB after %llu frames (the background compiles ended), %.1f MB after %llu"
                        " (%+.2f %%)\n",
                        mode, double(early) / (1 << 20), static_cast<unsigned long long>(warm_frames),
                        double(late) / (1 << 20), static_cast<unsigned long long>(frames), growth);
        }
    }
}
BENCHMARK(BM_SoakTemplateScene)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The calls of one agent loop, each on its own thread at its own pace, until `stop`.
struct AgentLoop {
    std::atomic<uint64_t> statuses{0}, captures{0}, edits{0}, failures{0};
};

void run_agent_loop(const bench::EditorProgram& editor, AgentLoop& loop, const std::atomic<bool>& stop) {
    const auto ok = [&](const Result<std::string>& line) {
        const bool good = line.ok() && line->find("\"error\"") == std::string::npos;
        if (!good) loop.failures.fetch_add(1);
        return good;
    };
    const auto every = [&](std::chrono::milliseconds pause, auto body) {
        return std::thread([&stop, pause, body] {
            while (!stop.load()) {
                body();
                for (auto waited = 0ms; waited < pause && !stop.load(); waited += 50ms)
                    std::this_thread::sleep_for(50ms);
            }
        });
    };
    std::thread threads[] = {
        every(200ms,
              [&] {
                  if (ok(editor.call("zerel_get_status"))) loop.statuses.fetch_add(1);
              }),
        every(5000ms,
              [&] {
                  if (ok(editor.call("zerel_viewport_capture"))) loop.captures.fetch_add(1);
              }),
        every(1000ms,
              [&] {
                  Result<std::string> made =
                      editor.call("zerel_object_create", R"({"object":{"primitive":"Cube","name":"Soak"}})");
                  if (!ok(made)) return;
                  // The reply's first id is the new object's: {"value":{"results":[{"id":N}],...}}.
                  const size_t at = made->find("\"id\":");
                  if (at == std::string::npos) return;
                  const std::string id =
                      made->substr(at + 5, made->find_first_not_of("0123456789", at + 5) - at - 5);
                  if (ok(editor.call("zerel_object_delete", "{\"ids\":[" + id + "]}")))
                      loop.edits.fetch_add(1);
              }),
    };
    for (std::thread& thread : threads) thread.join();
}

uint64_t soak_minutes(uint64_t fallback) {
    const char* value = std::getenv("ZEREL_SOAK_MINUTES");
    const uint64_t minutes = value ? std::strtoull(value, nullptr, 10) : 0;
    return minutes > 0 ? minutes : fallback;
}

void soak_agent_loop(benchmark::State& state, bool window, uint64_t minutes) {
    constexpr uint64_t kWarmUp = 3;
    auto started = bench::EditorProgram::start(window, {}, true);
    if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
    const bench::EditorProgram& editor = **started;
    for (auto _ : state) {
        AgentLoop loop;
        std::atomic<bool> stop{false};
        std::thread agent([&] { run_agent_loop(editor, loop, stop); });
        uint64_t warm = 0, last = 0;
        for (uint64_t minute = 1; minute <= minutes; ++minute) {
            std::this_thread::sleep_for(std::chrono::minutes(1));
            last = bench::resident_bytes(editor.pid());
            if (minute == std::min(kWarmUp, minutes)) warm = last;
            std::printf(
                "%s minute %llu: resident %.1f MB (%llu statuses, %llu captures, %llu edits, %llu failed)\n",
                window ? "window" : "headless", static_cast<unsigned long long>(minute),
                double(last) / (1 << 20), static_cast<unsigned long long>(loop.statuses.load()),
                static_cast<unsigned long long>(loop.captures.load()),
                static_cast<unsigned long long>(loop.edits.load()),
                static_cast<unsigned long long>(loop.failures.load()));
            std::fflush(stdout);
        }
        stop.store(true);
        agent.join();
        if (loop.captures.load() == 0 || loop.edits.load() == 0)
            return state.SkipWithError("the editor answered no capture or no edit");
        state.counters["rss_warm_mb"] = double(warm) / (1 << 20);
        state.counters["rss_end_mb"] = double(last) / (1 << 20);
        state.counters["growth_pct"] = check_growth(state, window ? "window" : "headless", warm, last);
        state.counters["failed_calls"] = double(loop.failures.load());
    }
}

void BM_SoakAgentLoopHeadless(benchmark::State& state) { soak_agent_loop(state, false, soak_minutes(30)); }
BENCHMARK(BM_SoakAgentLoopHeadless)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SoakAgentLoopWindow(benchmark::State& state) {
    if (!bench::program_on_path("Xvfb"))
        return state.SkipWithError("Xvfb is not installed: the window needs a virtual display");
    soak_agent_loop(state, true, soak_minutes(10));
}
BENCHMARK(BM_SoakAgentLoopWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
