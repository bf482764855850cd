// zerel_cli init of the first-person template, a new process each time as a user runs it: the
// scene, scripts and the six starter textures written into a new folder. Its CPU seconds (the
// child's, user and system) beside the wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "bench/editor_program.h"
#include "core/fs/temp_file.h"
#include "core/process/process.h"

namespace {

using namespace zerel;
namespace fs = std::filesystem;

double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CliInitFirstPerson(benchmark::State& state) {
    auto folder = TempDir::create(fs::temp_directory_path(), {"zerel-bench-init-"});
    if (!folder.ok()) return state.SkipWithError(folder.error().one_line().c_str());
    const std::string cli = (bench::build_folder() / "cli" / "zerel_cli").string();
    const double cpu_before = children_cpu_seconds();
    int64_t made = 0;
    for (auto _ : state) {
        const fs::path project = folder->path() / std::to_string(made++);
        Result<ProcessOutput> init = run_process({.program = cli, .args = {"init", project.string()}});
        if (!init.ok() || !init->success()) return state.SkipWithError("zerel_cli init failed");
    }
    state.counters["cpu_s"] = (children_cpu_seconds() - cpu_before) / double(made);
}
BENCHMARK(BM_CliInitFirstPerson)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
