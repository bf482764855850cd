// Costs of the command layer: a 128-create batch on a 50,000-entity scene,
// 65,536 updates in one batch, and a commit plus its undo on a large scene.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/fs/temp_file.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/command/object_batch.h"
#include "editor/command/scene_commit.h"
#include "procgen/ops/op_request.h"

namespace {

using namespace zerel;

// Builds the scene by copying one cube that add_object made, then giving each copy its own id,
// name and place. Ids run from 1 to count without gaps, so the object at index i has id i + 1.
Scene cube_scene(int count) {
    Scene scene = empty_scene();
    (void)scene.add_object(PrimitiveKind::Cube);
    // Has to be a copy, not a reference: the clear below destroys the element.
    const Object cube = scene.objects.back();
    scene.objects.clear();
    scene.objects.reserve(static_cast<size_t>(count) + 256);
    for (int i = 0; i < count; ++i) {
        scene.objects.push_back(cube);
        scene.objects.back().id = static_cast<uint32_t>(i + 1);
        scene.objects.back().name = "Cube " + std::to_string(i + 1);
        // Lays the cubes out in rows of 200, with integer division choosing the row: i = 401 gives
        // x = 1 and z = 2.
        scene.objects.back().transform.position = {static_cast<float>(i % 200), 0.5f,
                                                   static_cast<float>(i / 200)};
    }
    return scene;
}

// Unwraps the result without a check, so pass it only text that is known to parse.
JsonValue parse(std::string_view text) { return parse_json_text(text).value(); }

const GenerationContext kContext{"Generated/bench", std::nullopt};

void BM_CreateBatchOn50kEntities(benchmark::State& state) {
    const Scene scene = cube_scene(50000);
    JsonArray operations;
    for (int i = 0; i < 128; ++i) {
        // Odd steps create a point light and even steps a named cube, which gives 64 of each in
        // the batch.
        operations.push_back(parse(i % 2
                                       ? R"({"op":"create","object":{"kind":"point_light"}})"
                                       : R"({"op":"create","object":{"primitive":"Cube","name":"Crate"}})"));
    }
    // Scene and operations are const or left unchanged here, so every iteration starts from the
    // same 50,000 entities and the created ones do not add up.
    for (auto _ : state) {
        Result<ObjectBatchResult> done = run_object_batch(scene, operations, kContext);
        if (!done) state.SkipWithError(done.error().one_line().c_str());
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_CreateBatchOn50kEntities)->Unit(benchmark::kMillisecond);

void BM_UpdateBatch65536(benchmark::State& state) {
    // Has ids 1 to 65,536, so each operation below names a different entity that exists.
    const Scene scene = cube_scene(65536);
    JsonArray operations;
    operations.reserve(65536);
    for (uint32_t id = 1; id <= 65536; ++id) {
        JsonMap operation =
            parse(R"({"op":"update","patch":{"visible":false},"relative":{"position":[0,1,0]}})").as_object();
        // The id differs per operation, so it is added to the parsed map instead of being written
        // into the shared text.
        operation.insert_or_assign("id", id);
        operations.emplace_back(std::move(operation));
    }
    for (auto _ : state) {
        Result<ObjectBatchResult> done = run_object_batch(scene, operations, kContext);
        if (!done) state.SkipWithError(done.error().one_line().c_str());
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_UpdateBatch65536)->Unit(benchmark::kMillisecond);

// One commit that changes one entity, then its undo (the previous scene put
// back and committed), on a 50,000-entity scene.
void BM_CommitAndUndoOn50kEntities(benchmark::State& state) {
    // Declared before the app and so destroyed after it, which keeps the project folder in place
    // for the app's whole life.
    TempDir dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"}).value();
    const std::filesystem::path project = dir.path() / "project";
    std::filesystem::create_directories(project / "Scenes");
    (void)save_scene_file(cube_scene(50000), project / "Scenes" / "large.zerel");
    // Must outlive the app, which is created from its context.
    editor::FakeHost host;
    std::unique_ptr<editor::EditorApp> app =
        editor::EditorApp::create(host.context(), project, project / "Scenes" / "large.zerel", false, {},
                                  true)
            .value();
    for (auto _ : state) {
        Scene proposal = app->scene.clone();
        // Changes a single entity, the one at index 100 with id 101, so the cost measured comes
        // from the scene's size and not from the size of the edit.
        proposal.objects[100].transform.position.y += 1.0f;
        Status committed = commit_scene(*app, std::move(proposal));
        if (!committed) state.SkipWithError(committed.error().one_line().c_str());
        // The newest undo entry is the scene from before the commit. It is moved out first because
        // pop_back destroys the entry.
        Scene previous = std::move(app->history.undo.back());
        app->history.undo.pop_back();
        Status undone = commit_scene(*app, std::move(previous));
        if (!undone) state.SkipWithError(undone.error().one_line().c_str());
        // Putting the old scene back is itself a commit and can leave an undo entry of its own.
        // Clearing the list starts each iteration with an empty history.
        app->history.undo.clear();
        state.PauseTiming();
        // Takes the commands that the commits left with the fake worker, so they do not pile up
        // between iterations. The timer is paused because this is not part of a commit.
        host.worker->take_commands();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CommitAndUndoOn50kEntities)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
