// Inspector pass time with 1,000 selected entities: the shared view kept
// from pass to pass, the panel laid out in a toolkit context with no window,
// and the same pass with one field edited each time (changes written into
// every selected entity).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/fs/temp_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/fakes.h"
#include "editor/tests/ui_test_harness.h"
#include "editor/ui/inspector/inspector_frame.h"
#include "editor/ui/inspector/inspector_panel.h"
#include "editor/ui/inspector/inspector_rules.h"

namespace zerel::editor {
namespace {

struct Fixture {
    std::optional<TempDir> folder;
    FakeHost host;
    std::unique_ptr<EditorApp> app;
    std::optional<UiHarness> ui;  // the toolkit context as the editor sets it up, without a window

    bool make(benchmark::State& state, uint32_t count) {
        Result<TempDir> made = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-"});
        if (!made.ok()) {
            state.SkipWithError(made.error().one_line().c_str());
            return false;
        }
        folder = std::move(made).value();
        std::filesystem::create_directories(folder->path() / "Scenes");
        Result<std::unique_ptr<EditorApp>> created =
            EditorApp::create(host.context(), folder->path(), std::nullopt, false, {}, true);
        if (!created.ok()) {
            state.SkipWithError(created.error().one_line().c_str());
            return false;
        }
        app = std::move(created).value();
        app->scene.objects.clear();
        for (uint32_t id = 1; id <= count; ++id) {
            Object object;
            object.id = id;
            object.name = "Street lamp " + std::to_string(id);
            object.transform.position = Vec3{static_cast<float>(id), 0.0f, 0.0f};
            object.material.roughness = 0.2f + 0.0005f * static_cast<float>(id);
            object.light = new_light_source();
            object.audio = new_audio_source();
            app->scene.objects.push_back(std::move(object));
            app->selection.push_back(id);
        }
        ui.emplace();
        return true;
    }
    void pass() {
        ImGui::NewFrame();
        apply_inspector_edits(*app, 0.0f, 0.0f, true);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
};

void BM_InspectorPassSelected(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.make(state, static_cast<uint32_t>(state.range(0)))) return;
    fixture.pass();  // builds the shared view once
    for (auto _ : state) fixture.pass();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InspectorPassSelected)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The shared edit itself: one field written into every selected entity.
void BM_InspectorSharedEditSelected(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.make(state, static_cast<uint32_t>(state.range(0)))) return;
    fixture.pass();
    float intensity = 1.0f;
    for (auto _ : state) {
        InspectorFrame frame = prepare_inspector_frame(*fixture.app);
        if (!frame.shared_edit) {
            state.SkipWithError("no shared view");
            return;
        }
        frame.shared_edit->shared.light->intensity = (intensity += 1.0f);
        frame.changed = true;
        finish_inspector_frame(*fixture.app, frame, true, false);  // held: no commit
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InspectorSharedEditSelected)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel::editor

BENCHMARK_MAIN();
