// The hierarchy over a 100,000-entity scene: the row list built for the
// expanded tree and for a search, and the whole panel pass laid out in a
// toolkit context with no window, with its rows rebuilt every pass.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "core/fs/temp_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/tests/ui_test_harness.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/ui_input.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {
namespace {

constexpr uint32_t kEntities = 100000;
constexpr uint32_t kChildren = 99;  // per top-level entity

// 1,000 top-level entities with 99 children each, every parent expanded.
Scene large_scene(std::unordered_set<uint32_t>& expanded) {
    Scene scene;
    scene.objects.reserve(kEntities);
    uint32_t parent = 0;
    for (uint32_t id = 1; id <= kEntities; ++id) {
        Object object;
        object.id = id;
        object.name = "Street lamp " + std::to_string(id);
        if ((id - 1) % (kChildren + 1) == 0) {
            parent = id;
            expanded.insert(id);
        } else {
            object.parent = parent;
        }
        scene.objects.push_back(std::move(object));
    }
    return scene;
}

void BM_HierarchyRowsExpanded(benchmark::State& state) {
    std::unordered_set<uint32_t> expanded;
    const Scene scene = large_scene(expanded);
    for (auto _ : state) benchmark::DoNotOptimize(build_hierarchy_rows(scene, "", expanded, nullptr).size());
}
BENCHMARK(BM_HierarchyRowsExpanded)->Unit(benchmark::kMillisecond);

void BM_HierarchyRowsSearched(benchmark::State& state) {
    std::unordered_set<uint32_t> expanded;
    const Scene scene = large_scene(expanded);
    for (auto _ : state)
        benchmark::DoNotOptimize(build_hierarchy_rows(scene, "lamp 77", expanded, nullptr).size());
}
BENCHMARK(BM_HierarchyRowsSearched)->Unit(benchmark::kMillisecond);

// The panel pass; state.range(0) is 1 for a search, 0 for the tree.
void BM_HierarchyPanelPass(benchmark::State& state) {
    Result<TempDir> made = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"});
    if (!made.ok()) return state.SkipWithError(made.error().one_line().c_str());
    TempDir folder = std::move(made).value();
    std::filesystem::create_directories(folder.path() / "Scenes");
    FakeHost host;
    Result<std::unique_ptr<EditorApp>> created =
        EditorApp::create(host.context(), folder.path(), std::nullopt, false, {}, true);
    if (!created.ok()) return state.SkipWithError(created.error().one_line().c_str());
    std::unique_ptr<EditorApp> app = std::move(created).value();
    app->scene = large_scene(app->hierarchy_expanded);
    app->hierarchy_search = state.range(0) ? "lamp 77" : "";
    app->selection = {50000};

    UiHarness harness;  // the toolkit context as the editor sets it up, without a window
    EditorUi ui;
    for (auto _ : state) {
        ++app->revision;  // a new snapshot: the rows are rebuilt
        FrameInput input;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(235, 900));
        ImGui::Begin("Hierarchy");
        hierarchy_panel(*app, ui, input, ui.hierarchy_rows);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_HierarchyPanelPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel::editor

BENCHMARK_MAIN();
