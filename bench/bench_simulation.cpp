// Steps per second of play mode's simulation over a 10,000-body scene with
// the Rust fixture game bound to every body (built with cargo on first use).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/fs/temp_file.h"
#include "core/process/process.h"
#include "core/tests/scoped_env.h"
#include "core/thread/worker_pool.h"
#include "core/trust/trust_record.h"
#include "editor/play/simulation.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Builds the fixture crate into `folder` and returns the trusted library.
Result<fs::path> build_fixture_game(const fs::path& folder) {
    const char* home = std::getenv("HOME");
    ProcessRequest build;
    // With HOME unset, the bare name is left for run_process to resolve.
    build.program = home ? (fs::path(home) / ".cargo" / "bin" / "cargo").string() : "cargo";
    // With --offline and --locked cargo neither uses the network nor changes Cargo.lock, so the
    // crate's dependencies must already be on the machine; otherwise the build fails and its
    // stderr becomes the returned error.
    build.args = {
        "build",
        "--offline",
        "--locked",
        "--quiet",
        "--release",
        "--manifest-path",
        (fs::path(ZEREL_SOURCE_DIR) / "gameplay" / "tests" / "data" / "rust_game" / "Cargo.toml").string()};
    // The copy below looks for the library under this folder's target/release, so the two paths
    // must change together.
    build.env_changes = {{"CARGO_TARGET_DIR", (folder / "target").string()}};
    build.timeout = std::chrono::minutes(10);
    ProcessOutput output = ZEREL_TRY(run_process(build));
    if (!output.success()) return Error("cargo build failed: " + output.stderr_bytes);
    fs::path library = folder / "libzerel_gameplay.so";
    fs::copy_file(folder / "target" / "release" / "libzerel_gameplay.so", library);
    // Must follow the copy: the path trusted here is the copied library's, which is also the one
    // returned and loaded.
    ZEREL_TRY(trust_library(library));
    return library;
}

// The setup lies outside the timed loop but runs again on each call of this function, and the
// benchmark library may call it several times to settle the iteration count; each call builds in a
// new temporary folder.
void BM_SimulationSteps(benchmark::State& state) {
    Result<TempDir> made = TempDir::create(fs::temp_directory_path(), TempName{"zerel-bench-"});
    if (!made) {
        state.SkipWithError(made.error().one_line().c_str());
        return;
    }
    TempDir& folder = *made;
    ScopedEnv env;
    // Set before the build and the host's load, so that configuration looked up through this
    // variable during either lands in the temporary folder.
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    Result<fs::path> library = build_fixture_game(folder.path());
    if (!library) {
        state.SkipWithError(library.error().one_line().c_str());
        return;
    }
    Result<GameplayHost> host = GameplayHost::load({HostBackend::Native, {}, *library});
    Result<std::unique_ptr<WorkerPool>> pool = WorkerPool::build(std::nullopt);
    if (!host || !pool) {
        state.SkipWithError("gameplay host or worker pool unavailable");
        return;
    }
    Scene scene;
    for (uint32_t id = 1; id <= 10000; ++id) {
        Object object;
        object.id = id;
        object.name = "Body";
        // A grid with one body per cell, as id = 100 * z + x: id 250 stands at (50, 0, 2) and id
        // 10000 at (0, 0, 100).
        object.transform.position = {float(id % 100), 0.0f, float(id / 100)};
        object.dynamic = id % 2 == 0;
        object.velocity = {0.0f, 1.0f, 0.0f};
        object.script = "Rust.Spin";
        scene.objects.push_back(std::move(object));
    }
    auto events = make_unbounded_channel<SimulationEvent>();
    auto worker = make_unbounded_channel<WorkerMessage>();
    SimulationShared shared;
    // A borrowed pointer: `pool` is declared before `shared` and `simulation`, so it is destroyed
    // after them.
    shared.worker_pool = pool->get();
    SimulationState simulation(std::move(events.first), std::move(worker.first), folder.path(), Scene{},
                               shared);
    simulation.host.emplace(std::move(*host));
    handle_command(simulation, sim::Play{std::move(scene), {}, 1}, SimClock::now());
    // Without this check a refused play would be timed as very fast steps.
    if (!simulation.playing) {
        state.SkipWithError("play did not start");
        return;
    }
    // One iteration is one step, called directly on this thread, so the iteration count below
    // doubles as the step count.
    for (auto _ : state) simulation_step(simulation, SimClock::now(), false);
    publish(simulation);
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides by the measured time: 500 steps in 2 s report 250.
    state.counters["steps_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulationSteps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel

BENCHMARK_MAIN();
