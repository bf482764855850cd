// The edit model on large scenes: search and summaries over 100,000 entities,
// pasting 10,000, the shared view of 1,000 selected entities, and moves and
// duplicates of 65,536 ids, which must stay linear in the scene's size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "editor/edit/entity_moves.h"
#include "editor/edit/entity_search.h"
#include "editor/edit/entity_set.h"
#include "editor/edit/entity_summary.h"
#include "editor/edit/shared_edit.h"

namespace zerel {
namespace {

// Groups of ten: an Empty followed by nine children, every third with a light.
Scene large_scene(uint32_t count) {
    Scene scene = empty_scene();
    scene.objects.reserve(count);
    for (uint32_t id = 1; id <= count; ++id) {
        Object object;
        object.id = id;
        object.name = "Street lamp " + std::to_string(id);
        // Rows of 100 along x: id 250 stands at x = 50, z = 2.
        object.transform.position = {static_cast<float>(id % 100), 0.0f, static_cast<float>(id / 100)};
        object.material.roughness = 0.5f;
        // Ids 1, 11, 21 and so on head a group.
        if (id % 10 == 1) {
            object.primitive = PrimitiveKind::Empty;
        } else {
            // Finds the group's head by subtracting the offset within the group: for id 17 the
            // offset is 16 % 10 = 6, so the parent is 11. A parent therefore comes before its
            // children in the list.
            object.parent = id - (id - 1) % 10;
        }
        // Goes by id alone, so a head can carry a light too, as id 21 does.
        if (id % 3 == 0) object.light = LightSource{};
        scene.objects.push_back(std::move(object));
    }
    return scene;
}

// Gives ids 1 to count, which are the first count objects of large_scene.
std::vector<uint32_t> first_ids(uint32_t count) {
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i) ids[i] = i + 1;
    return ids;
}

void search_entities(benchmark::State& state) {
    const Scene scene = large_scene(100000);
    // Parsed once before the loop, so only the filtering is timed.
    const EntitySearch search = parse_entity_search("lamp 9 t:light t:!script").value();
    for (auto _ : state) benchmark::DoNotOptimize(filter_entities(search, scene));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * scene.objects.size()));
}
BENCHMARK(search_entities)->Unit(benchmark::kMillisecond);

void summarize_entities(benchmark::State& state) {
    const Scene scene = large_scene(100000);
    for (auto _ : state) {
        // Built anew in each iteration, so the time covers both the construction and one lookup
        // per entity.
        EntitySummaries summaries(scene);
        for (const Object& object : scene.objects) benchmark::DoNotOptimize(summaries.summary(object.id));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * scene.objects.size()));
}
BENCHMARK(summarize_entities)->Unit(benchmark::kMillisecond);

void paste_entities(benchmark::State& state) {
    // A separate scene whose ids 1 to 10,000 are also in use in the target, so the paste has to
    // deal with ids that are already taken.
    const Scene source = large_scene(10000);
    const std::vector<uint32_t> ids = first_ids(10000);
    const EntitySet set = collect_entity_set(source, ids, {}, kEntitiesFormat).value();
    Scene scene = large_scene(100000);
    for (auto _ : state) {
        const Result<std::vector<uint32_t>> roots =
            paste_entity_set(scene, set, {1.0f, 0.0f, 0.0f}, std::nullopt);
        benchmark::DoNotOptimize(roots);
        state.PauseTiming();
        // Cuts the scene back to its first 100,000 objects, which relies on the pasted ones
        // standing at the end. Without it the scene would grow by 10,000 with each iteration. The
        // Object{} argument is only the fill value for growth.
        scene.objects.resize(100000, Object{});
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.objects.size()));
}
BENCHMARK(paste_entities)->Unit(benchmark::kMillisecond);

void build_shared_view(benchmark::State& state) {
    Scene scene = large_scene(100000);
    std::vector<size_t> indices;
    // The largest index is 999 * 97 = 96,903, inside the scene. As 97 shares no factor with 10,
    // the selection reaches every position in a group and so mixes Empties with children.
    for (size_t i = 0; i < 1000; ++i) indices.push_back(i * 97);
    for (auto _ : state) benchmark::DoNotOptimize(build_shared_edit(scene, indices));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * indices.size()));
}
BENCHMARK(build_shared_view)->Unit(benchmark::kMillisecond);

void move_entities_after_anchor(benchmark::State& state) {
    const Scene original = large_scene(100000);
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= 100000 && ids.size() < 65536; ++id) {
        // Leaves out the group heads, so only children move. The list is full at id 72,818, well
        // before the target group.
        if (id % 10 != 1) ids.push_back(id);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The move changes the scene, so each iteration gets a fresh copy, made while the timer is
        // paused.
        Scene scene = original;
        state.ResumeTiming();
        // The new parent 99991 is a group head and the anchor 99992 is its first child. Neither is
        // in ids, so the target itself stays put.
        benchmark::DoNotOptimize(move_entities(scene, ids, 99991u, MoveAnchor{99992, DropSide::After}));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(move_entities_after_anchor)->Unit(benchmark::kMillisecond);

void duplicate_many_entities(benchmark::State& state) {
    const Scene original = large_scene(100000);
    // The list ends inside a group: 65,531 is a head, and only five of its nine children are
    // included.
    const std::vector<uint32_t> ids = first_ids(65536);
    for (auto _ : state) {
        state.PauseTiming();
        // Duplicating adds entities, so without a fresh copy later iterations would work on a
        // larger scene.
        Scene scene = original;
        state.ResumeTiming();
        benchmark::DoNotOptimize(duplicate_entities(scene, ids));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(duplicate_many_entities)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel

BENCHMARK_MAIN();
