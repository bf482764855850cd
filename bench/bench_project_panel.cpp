// The Assets tab over a project of 20,000 files: the scan of the folder on
// disk, the filter and counts the dock computes once per scan, and the whole
// bottom dock laid out in a toolkit context with no window (root view, a
// search, and one folder of 100 files).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "core/fs/temp_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/tests/ui_test_harness.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/ui_input.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;  // 20,000 files
constexpr const char* kExtensions[] = {".zerelasset", ".wav", ".zerelfx", ".zerelprefab", ".glb"};

// Assets/Group<g>/Set<s>/item<i>.<ext>: 20 groups of 10 folders of 100 files.
struct Project {
    TempDir folder;
    FakeHost host;
    std::unique_ptr<EditorApp> app;
};

std::optional<Project> make_project(benchmark::State& state) {
    Result<TempDir> made = TempDir::create(fs::temp_directory_path(), {"zerel-bench-"});
    if (!made.ok()) {
        state.SkipWithError(made.error().one_line().c_str());
        return std::nullopt;
    }
    Project project{std::move(made).value(), {}, nullptr};
    const fs::path root = project.folder.path();
    fs::create_directories(root / "Scenes");
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder =
            root / "Assets" / ("Group" + std::to_string(f / 10)) / ("Set" + std::to_string(f % 10));
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::FILE* file =
                std::fopen((folder / ("item" + std::to_string(i) + kExtensions[i % 5])).c_str(), "wb");
            if (file) std::fclose(file);
        }
    }
    Result<std::unique_ptr<EditorApp>> created =
        EditorApp::create(project.host.context(), root, std::nullopt, false, {}, true);
    if (!created.ok()) {
        state.SkipWithError(created.error().one_line().c_str());
        return std::nullopt;
    }
    project.app = std::move(created).value();
    scan_project_tree(*project.app);
    return project;
}

void BM_ProjectScan(benchmark::State& state) {
    std::optional<Project> project = make_project(state);
    if (!project) return;
    for (auto _ : state) {
        scan_project_tree(*project->app);
        benchmark::DoNotOptimize(project->app->project_tree.folder_tree.total);
    }
}
BENCHMARK(BM_ProjectScan)->Unit(benchmark::kMillisecond);

void BM_AssetCountsPerScan(benchmark::State& state) {
    std::optional<Project> project = make_project(state);
    if (!project) return;
    const FolderNode& root = project->app->project_tree.folder_tree;
    for (auto _ : state) {
        size_t shown = filter_asset_tree(root, AssetFilter::All, "", false).size();
        for (const FolderNode& child : root.folders) shown += count_assets_in_filter(child, AssetFilter::All);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_AssetCountsPerScan)->Unit(benchmark::kMillisecond);

// The dock pass; state.range(0): 0 the root, 1 a search, 2 one folder.
void BM_AssetsTabPass(benchmark::State& state) {
    std::optional<Project> project = make_project(state);
    if (!project) return;
    EditorApp& app = *project->app;
    if (state.range(0) == 1) app.asset_browser.search_text = "item7 set3";
    if (state.range(0) == 2) app.project_tree.selected_folder = "Assets/Group4/Set2";
    UiHarness harness;  // the toolkit context as the editor sets it up, without a window
    EditorUi ui;
    for (auto _ : state) {
        FrameInput input;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(235, 640));
        ImGui::SetNextWindowSize(ImVec2(1265, 270));
        ImGui::Begin("##dock");
        bottom_dock(app, ui, input);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_AssetsTabPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel::editor

BENCHMARK_MAIN();
