// Costs of the read-only object commands on many entities: object.query with
// a region filter (every match's id, one page of summaries), one object.list
// page, every page of the scene in turn (the cost of a page should not grow
// with the scene), and get_status, which an agent polls.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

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

// An editor over a project whose open scene holds `count` cubes.
struct LargeEditor {
    explicit LargeEditor(int count = kEntities) {
        const std::filesystem::path project = dir.path() / "project";
        std::filesystem::create_directories(project / "Scenes");
        (void)save_scene_file(cube_scene(count), project / "Scenes" / "large.zerel");
        app = editor::EditorApp::create(host.context(), project, project / "Scenes" / "large.zerel", false,
                                        {}, true)
                  .value();
    }
    TempDir dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"}).value();
    editor::FakeHost host;
    std::unique_ptr<editor::EditorApp> app;
};

LargeEditor& large_editor(int count = kEntities) {
    static std::map<int, std::unique_ptr<LargeEditor>> editors;
    std::unique_ptr<LargeEditor>& editor = editors[count];
    if (!editor) editor = std::make_unique<LargeEditor>(count);
    return *editor;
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

// Every page of 100 in turn, as an agent lists a whole scene: pages a second, which should stay
// about the same from 1,000 to 30,000 entities.
void BM_ObjectListEveryPage(benchmark::State& state) {
    editor::EditorApp& app = *large_editor(static_cast<int>(state.range(0))).app;
    const uint64_t pages = (static_cast<uint64_t>(state.range(0)) + 99) / 100;
    for (auto _ : state) {
        for (uint64_t page = 0; page < pages; ++page) {
            JsonMap arguments;
            arguments.insert_or_assign("offset", page * 100);
            arguments.insert_or_assign("limit", uint64_t{100});
            Result<JsonValue> answer = dispatch_command(app, "object.list", JsonValue(std::move(arguments)));
            if (!answer) return state.SkipWithError(answer.error().one_line().c_str());
            benchmark::DoNotOptimize(answer);
        }
    }
    state.counters["pages"] =
        benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ObjectListEveryPage)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond);

// One get_status answer over a scene of range(0) entities, as the UI thread computes it.
void BM_GetStatus(benchmark::State& state) {
    editor::EditorApp& app = *large_editor(static_cast<int>(state.range(0))).app;
    const JsonValue arguments{JsonMap()};
    for (auto _ : state) {
        Result<JsonValue> answer = dispatch_command(app, "get_status", arguments);
        if (!answer) return state.SkipWithError(answer.error().one_line().c_str());
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_GetStatus)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
