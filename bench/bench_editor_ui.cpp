// UI pass time with the editor's panels open on a 10,000-entity scene, laid
// out in a toolkit context with no window.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "core/fs/temp_file.h"
#include "core/scene/builtin_scenes.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/tests/ui_test_harness.h"
#include "editor/ui/ui_pass.h"

namespace zerel::editor {
namespace {

// Does all setup once and times only whole UI passes. A setup step that fails marks the benchmark
// as skipped and returns before the loop.
void BM_UiPassLargeScene(benchmark::State& state) {
    Result<TempDir> made = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"});
    if (!made.ok()) {
        state.SkipWithError(made.error().one_line().c_str());
        return;
    }
    TempDir folder = std::move(made).value();
    std::filesystem::create_directories(folder.path() / "Scenes");
    FakeHost host;
    Result<std::unique_ptr<EditorApp>> created =
        EditorApp::create(host.context(), folder.path(), std::nullopt, false, {}, true);
    if (!created.ok()) {
        state.SkipWithError(created.error().one_line().c_str());
        return;
    }
    std::unique_ptr<EditorApp> app = std::move(created).value();
    // Puts the entities straight into the scene's list, without a commit for each.
    for (uint32_t id = 1; id <= 10000; ++id) {
        Object object;
        object.id = id;
        object.name = "Street lamp " + std::to_string(id);
        app->scene.objects.push_back(std::move(object));
    }
    // Posts three messages, so there are notifications as well as panels to lay out.
    for (int i = 0; i < 3; ++i)
        app->set_status_message_with_kind(ToastKind::Information, "Saved " + std::to_string(i));
    app->selection = {5000};

    UiHarness harness;  // the toolkit context as the editor sets it up, without a window
    // Kept across iterations, as in a running editor, so state from one pass is there for the
    // next; only the input is new each time.
    EditorUi ui;
    ui.profiler_open = true;
    UiPassHooks hooks;
    for (auto _ : state) {
        FrameInput input;
        // ImGui needs a current context here, so the harness must exist before the loop. NewFrame
        // and Render must enclose the pass, and the draw data can be read only after Render.
        ImGui::NewFrame();
        ui_pass(*app, ui, input, hooks);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_UiPassLargeScene)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zerel::editor

BENCHMARK_MAIN();
