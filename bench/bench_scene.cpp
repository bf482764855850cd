// Costs of the scene document: a 10,000-object scene loaded, validated and
// saved; picking over 10,000 objects; the dynamics step at 10,000 and 100,000
// objects, on the calling thread and on the worker pool.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/fs/temp_file.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/scene/scene_json.h"
#include "core/thread/worker_pool.h"

namespace {

using namespace zerel;

// A grid of cubes and spheres, every third one parented to its predecessor.
Scene generated_scene(int count) {
    Scene scene = empty_scene();
    scene.version = 2;
    scene.objects.reserve(static_cast<size_t>(count));
    Object cube = material_playground_scene().objects[2];
    for (int i = 0; i < count; ++i) {
        cube.id = static_cast<uint32_t>(i + 1);
        cube.name = "Object " + std::to_string(i + 1);
        cube.primitive = i % 2 == 0 ? PrimitiveKind::Cube : PrimitiveKind::Sphere;
        cube.parent = i % 3 == 2 ? std::optional<uint32_t>(i) : std::nullopt;
        cube.dynamic = true;
        cube.transform.position = {static_cast<float>(i % 100) * 2.0f, 5.0f + static_cast<float>(i % 7),
                                   static_cast<float>(i / 100) * 2.0f};
        scene.objects.push_back(cube);
    }
    return scene;
}

void BM_LoadValidateSave(benchmark::State& state) {
    const Scene scene = generated_scene(10000);
    TempDir dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"}).value();
    const std::filesystem::path path = dir.path() / "bench.zerel";
    if (!save_scene_file(scene, path).ok()) state.SkipWithError("save failed");
    for (auto _ : state) {
        Result<Scene> loaded = load_scene_file(path);
        if (!loaded) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(save_scene_file(*loaded, path).ok());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LoadValidateSave)->Unit(benchmark::kMillisecond);

void BM_Pick(benchmark::State& state) {
    const Scene scene = generated_scene(10000);
    Vec3 origin{99.0f, 50.0f, 99.0f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(origin);
        benchmark::DoNotOptimize(scene.pick(origin, {0.1f, -1.0f, 0.05f}));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);

// range(0): objects; range(1): pool threads (1 keeps the walk on this thread).
void BM_StepDynamics(benchmark::State& state) {
    Scene scene = generated_scene(static_cast<int>(state.range(0)));
    auto pool = build_worker_pool(static_cast<uint64_t>(state.range(1))).value();
    for (auto _ : state) scene.step_dynamics(1.0f / 60.0f, *pool);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StepDynamics)
    ->Args({10000, 1})
    ->Args({10000, 4})
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
