// The headless editor over the template project for 2,000 frames in each mode, raster and then path
// traced, each frame asked for as an agent would (the camera moved by one step over the endpoint):
// its resident memory after 100 and after 2,000 frames of each, which must stay level. A CPU
// renderer on a busy machine draws path-traced frames slowly: each mode stops at its time budget
// (ZEREL_SOAK_SECONDS, 300 s by default) and reports how many frames it reached.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/editor_program.h"

namespace {

using namespace zerel;
using namespace std::chrono_literals;

constexpr uint64_t kEarly = 100, kFrames = 2000;

std::chrono::seconds mode_budget() {
    const char* text = std::getenv("ZEREL_SOAK_SECONDS");
    const long seconds = text ? std::atol(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 300);
}

// Moves the camera by one step and waits for the frame that shows it. False when none came.
bool next_frame(const bench::EditorProgram& editor, uint64_t step) {
    const std::optional<uint64_t> before = editor.status_number("rendered_frames");
    if (!before) return false;
    if (!editor.call("zerel_camera_set", "{\"yaw\":" + std::to_string(0.002 * double(step)) + "}").ok())
        return false;
    for (int poll = 0; poll < 30000; ++poll) {  // a minute on a busy CPU renderer
        const std::optional<uint64_t> now = editor.status_number("rendered_frames");
        if (!now) return false;
        if (*now > *before) return true;
        std::this_thread::sleep_for(2ms);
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
            uint64_t early = 0;
            uint64_t frames = 0;
            const auto until = std::chrono::steady_clock::now() + mode_budget();
            while (frames < kFrames && (frames < kEarly || std::chrono::steady_clock::now() < until)) {
                if (!next_frame(editor, ++step))
                    return state.SkipWithError("the editor stopped drawing frames");
                if (++frames == kEarly) early = bench::resident_bytes(editor.pid());
            }
            if (frames < kFrames)
                std::printf("%s: the time budget of %lld s ended after %llu frames\n", mode,
                            static_cast<long long>(mode_budget().count()),
                            static_cast<unsigned long long>(frames));
            const uint64_t late = bench::resident_bytes(editor.pid());
            const double growth = 100.0 * (double(late) - double(early)) / double(early);
            state.counters[std::string(mode) + "_rss_100_mb"] = double(early) / (1 << 20);
            state.counters[std::string(mode) + "_rss_last_mb"] = double(late) / (1 << 20);
            state.counters[std::string(mode) + "_frames"] = double(frames);
            state.counters[std::string(mode) + "_growth_pct"] = growth;
            std::printf("%s: resident %.1f MB after %llu frames, %.1f MB after %llu (%+.2f %%)\n", mode,
                        double(early) / (1 << 20), static_cast<unsigned long long>(kEarly),
                        double(late) / (1 << 20), static_cast<unsigned long long>(frames), growth);
        }
    }
}
BENCHMARK(BM_SoakTemplateScene)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
