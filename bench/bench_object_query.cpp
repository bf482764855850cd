// Costs of the read-only object commands on 100,000 entities: object.query
// with a region filter (every match's id, one page of summaries) and
// object.list paging through the whole scene.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/fs/temp_file.h"
#include "core/json/json_reader.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/command/dispatch.h"

namespace {

using namespace zerel;

constexpr int kEntities = 100000;

Scene cube_scene(int count) {
    Scene scene = empty_scene();
    (void)scene.add_object(PrimitiveKind::Cube);
    const Object cube = scene.objects.back();
    scene.objects.clear();
    scene.objects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        scene.objects.push_back(cube);
        scene.objects.back().id = static_cast<uint32_t>(i + 1);
        scene.objects.back().name = "Cube " + std::to_string(i + 1);
        scene.objects.back().transform.position = {static_cast<float>(i % 400), 0.5f,
                                                   static_cast<float>(i / 400)};
    }
    return scene;
}

// An editor over a project whose open scene holds `kEntities` cubes.
struct LargeEditor {
    LargeEditor() {
        const std::filesystem::path project = dir.path() / "project";
        std::filesystem::create_directories(project / "Scenes");
        (void)save_scene_file(cube_scene(kEntities), project / "Scenes" / "large.zerel");
        app = editor::EditorApp::create(host.context(), project, project / "Scenes" / "large.zerel", false,
                                        {}, true)
                  .value();
    }
    TempDir dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"}).value();
    editor::FakeHost host;
    std::unique_ptr<editor::EditorApp> app;
};

LargeEditor& large_editor() {
    static LargeEditor editor;
    return editor;
}

JsonValue parse(std::string_view text) { return parse_json_text(text).value(); }

void BM_ObjectQueryRegion100k(benchmark::State& state) {
    editor::EditorApp& app = *large_editor().app;
    // A 40 × 40 m box: 1,600 matches, one page of 100 summaries.
    const JsonValue arguments = parse(R"({"region":{"min":[10,0,10],"max":[49.5,1,49.5]}})");
    for (auto _ : state) {
        Result<JsonValue> answer = dispatch_command(app, "object.query", arguments);
        if (!answer) state.SkipWithError(answer.error().one_line().c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ObjectQueryRegion100k)->Unit(benchmark::kMillisecond);

void BM_ObjectListPage100k(benchmark::State& state) {
    editor::EditorApp& app = *large_editor().app;
    // A page of 500 from the middle of the scene.
    const JsonValue arguments = parse(R"({"offset":50000,"limit":500})");
    for (auto _ : state) {
        Result<JsonValue> answer = dispatch_command(app, "object.list", arguments);
        if (!answer) state.SkipWithError(answer.error().one_line().c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ObjectListPage100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
