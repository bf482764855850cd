// The viewport over 100,000 entities: the hover pick (a ray against every
// entity's shape), the reused pick of a still pointer, and the comparison of
// the edit scene with the published snapshot that every editing pass makes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "editor/ui/viewport/frame_exchange.h"
#include "editor/ui/viewport/picking.h"

namespace zerel::editor {
namespace {

constexpr uint32_t kEntities = 100000;

// Rows of cubes and spheres on a 316 × 316 grid, every tenth under a parent.
Scene large_scene() {
    Scene scene = empty_scene();
    scene.objects.reserve(kEntities);
    for (uint32_t id = 1; id <= kEntities; ++id) {
        Object object;
        object.id = id;
        object.name = "Crate " + std::to_string(id);
        object.primitive = id % 2 ? PrimitiveKind::Cube : PrimitiveKind::Sphere;
        object.transform.position = {static_cast<float>(id % 316) * 2.0f, 0.0f,
                                     -static_cast<float>(id / 316) * 2.0f};
        if (id % 10 == 0) object.parent = id - 1;
        scene.objects.push_back(std::move(object));
    }
    return scene;
}

OrbitCamera camera() { return OrbitCamera{{300, 0, -300}, 0.6f, 0.5f, 80.0f, 60.0f}; }

// A moving pointer over a still scene: a new key every time.
void BM_HoverPick(benchmark::State& state) {
    const Scene scene = large_scene();
    const ScreenRect rect{0, 0, 1280, 720};
    HoverState hover;
    float x = 0;
    for (auto _ : state) {
        x = x > 1200 ? 0 : x + 7;
        update_hover_pick(hover, scene, camera(), rect,
                          HoverInput{Vec2{40 + x, 360}, true, false, false, 1, 1});
        benchmark::DoNotOptimize(hover.entity);
    }
}
BENCHMARK(BM_HoverPick)->Unit(benchmark::kMillisecond);

// The first pick after an edit: the world matrices are computed again.
void BM_HoverPickAfterAnEdit(benchmark::State& state) {
    const Scene scene = large_scene();
    const ScreenRect rect{0, 0, 1280, 720};
    HoverState hover;
    uint64_t version = 1;
    for (auto _ : state) {
        update_hover_pick(hover, scene, camera(), rect,
                          HoverInput{Vec2{640, 360}, true, false, false, 1, ++version});
        benchmark::DoNotOptimize(hover.entity);
    }
}
BENCHMARK(BM_HoverPickAfterAnEdit)->Unit(benchmark::kMillisecond);

void BM_WorldMatrices(benchmark::State& state) {
    const Scene scene = large_scene();
    for (auto _ : state) benchmark::DoNotOptimize(scene.world_matrices());
}
BENCHMARK(BM_WorldMatrices)->Unit(benchmark::kMillisecond);

void BM_HoverPickStillPointer(benchmark::State& state) {
    const Scene scene = large_scene();
    const ScreenRect rect{0, 0, 1280, 720};
    HoverState hover;
    const HoverInput input{Vec2{640, 360}, true, false, false, 1, 1};
    update_hover_pick(hover, scene, camera(), rect, input);
    for (auto _ : state) benchmark::DoNotOptimize(update_hover_pick(hover, scene, camera(), rect, input));
}
BENCHMARK(BM_HoverPickStillPointer);

void BM_ScenePublicationCompare(benchmark::State& state) {
    Scene edit = large_scene();
    std::shared_ptr<const Scene> snapshot = std::make_shared<const Scene>(edit.clone());
    uint64_t version = 0;
    for (auto _ : state) benchmark::DoNotOptimize(publish_scene_if_changed(edit, snapshot, version));
}
BENCHMARK(BM_ScenePublicationCompare)->Unit(benchmark::kMillisecond);

void BM_ScenePublicationAfterALiveEdit(benchmark::State& state) {
    Scene edit = large_scene();
    std::shared_ptr<const Scene> snapshot = std::make_shared<const Scene>(edit.clone());
    uint64_t version = 0;
    float x = 0;
    for (auto _ : state) {
        edit.objects.back().transform.position.x = (x += 0.01f);  // a handle drag's frame
        benchmark::DoNotOptimize(publish_scene_if_changed(edit, snapshot, version));
    }
}
BENCHMARK(BM_ScenePublicationAfterALiveEdit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel::editor

BENCHMARK_MAIN();
