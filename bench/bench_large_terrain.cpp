// The largest terrain the heightfield op makes (2048 x 2048 cells in 64 tiles, 8.4 million triangles,
// 16.6 million with their levels of detail): the headless editor opening a project that holds it. The
// CPU device cannot hold its geometry; the editor must say so without first spending memory on it.
// Reports the editor's peak resident memory and the time until its Console names the refusal, and
// fails past 2 GiB.
#include <benchmark/benchmark.h>

#include "bench/editor_program.h"

namespace {

using namespace zerel;
using namespace std::chrono_literals;

constexpr uint64_t kPeakLimit = 2ull << 30;

Status place_largest_terrain(const std::filesystem::path& build, const std::filesystem::path& project) {
    const std::string scene = ZEREL_TRY(bench::EditorProgram::start_scene(project));
    return bench::EditorProgram::run_steps(
        {{.program = (build / "cli" / "zerel_cli").string(),
          .args = {"place-generator", project.string(), scene, "heightfield", "--params",
                   R"({"size_x":1024,"size_z":1024})"}}});
}

bool refusal_logged(const bench::EditorProgram& editor) {
    const Result<std::string> line = editor.call("zerel_logs_get", R"({"errors_only":true,"limit":300})");
    return line.ok() && line->find("Mesh geometry exceeds the GPU storage-buffer limit") != std::string::npos;
}

void BM_OpenLargestTerrain(benchmark::State& state) {
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        auto started =
            bench::EditorProgram::start(false, {"--size", "1000x680"}, false, {}, place_largest_terrain);
        if (!started.ok()) return state.SkipWithError(started.error().one_line().c_str());
        const bench::EditorProgram& editor = **started;
        const auto opened = std::chrono::steady_clock::now();
        bool refused = false;
        while (!refused && std::chrono::steady_clock::now() - opened < 10min) {
            std::this_thread::sleep_for(200ms);
            refused = refusal_logged(editor);
        }
        // A few frames more: what the editor does after the refusal counts too.
        std::this_thread::sleep_for(3s);
        const uint64_t peak = bench::peak_resident_bytes(editor.pid());
        state.counters["peak_rss_mib"] = double(peak) / double(1 << 20);
        state.counters["refusal_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        state.counters["setup_s"] = std::chrono::duration<double>(opened - began).count();
        if (!refused) return state.SkipWithError("the editor never named the geometry it cannot hold");
        if (peak > kPeakLimit) return state.SkipWithError("the editor's resident memory passed 2 GiB");
    }
}
BENCHMARK(BM_OpenLargestTerrain)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
