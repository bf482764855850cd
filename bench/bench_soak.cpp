// The headless editor over the template project for 2,000 frames in each mode, raster and then path
// traced, each frame asked for as an agent would (the camera moved by one step over the endpoint):
// its resident memory after 100 and after 2,000 frames of each, which must stay level.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/editor_program.h"

namespace {

using namespace zerel;
using namespace std::chrono_literals;

constexpr uint64_t kEarly = 100, kFrames = 2000;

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
            for (uint64_t frame = 1; frame <= kFrames; ++frame) {
                if (!next_frame(editor, ++step))
                    return state.SkipWithError("the editor stopped drawing frames");
                if (frame == kEarly) early = bench::resident_bytes(editor.pid());
            }
            const uint64_t late = bench::resident_bytes(editor.pid());
            const double growth = 100.0 * (double(late) - double(early)) / double(early);
            state.counters[std::string(mode) + "_rss_100_mb"] = double(early) / (1 << 20);
            state.counters[std::string(mode) + "_rss_2000_mb"] = double(late) / (1 << 20);
            state.counters[std::string(mode) + "_growth_pct"] = growth;
            std::printf("%s: resident %.1f MB after %llu frames, %.1f MB after %llu (%+.2f %%)\n", mode,
                        double(early) / (1 << 20), static_cast<unsigned long long>(kEarly),
                        double(late) / (1 << 20), static_cast<unsigned long long>(kFrames), growth);
        }
    }
}
BENCHMARK(BM_SoakTemplateScene)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
