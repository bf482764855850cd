// The particle effect editor window on a windowless toolkit context with an
// injected clock: hot reload of a file changed on disk, one undo entry per
// changed frame, Replay saving before it previews, the emitter cap, the stop
// that ends the preview when the window closes, the preview that Play ends,
// and its fields' own ids.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app_test_support.h"
#include "core/effects/effect_asset_text.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "editor/command/dispatch.h"
#include "editor/ui/effect_editor/effect_editor.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/ui_state.h"
#include "ui_raster.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

struct SentCommand {
    std::string name;
    JsonValue arguments;
    bool file_existed = false;
};

class EffectEditorUi : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        app->clock = [this] { return now; };
        app->run_named_command = [this](EditorApp&, std::string_view name, JsonValue arguments) {
            const bool existed = std::filesystem::exists(project / "Effects" / "new-effect.zerelfx");
            sent.push_back({std::string(name), std::move(arguments), existed});
        };
        app->effect_editor = new_effect_editor({1.0f, 2.0f, 3.0f});
        set_widget_probe([this](std::string_view name) { ui.note(std::string(name)); });
    }
    void TearDown() override {
        set_widget_probe({});
        set_item_noter(nullptr);
    }

    void body() {
        effect_editor_frame(*app);
        if (tall && app->effect_editor.open) ImGui::SetWindowSize("Particle Effect", ImVec2(530.0f, 2300.0f));
    }
    void frames(int count = 2) {
        for (int i = 0; i < count; ++i) ui.frame([this](FrameInput&) { body(); });
    }
    void click(const std::string& label) {
        ASSERT_TRUE(ui.find(label)) << label;
        ASSERT_TRUE(ui.send(R"({"events":[{"click":)" + ui.centre_of(label) + "}]}").ok());
        ui.run_until_answered([this](FrameInput&) { body(); });
    }
    // One frame with the pointer at `at`, the primary button pressed or released there when given.
    void mouse_frame(ImVec2 at, std::optional<bool> press = std::nullopt) {
        InputPass pass;
        pass.events.push_back(PointerMoved{at.x, at.y});
        if (press) pass.events.push_back(PointerButtonEvent{at.x, at.y, PointerButton::Primary, *press, {}});
        ui.queue.passes.push_back(std::move(pass));
        ui.frame([this](FrameInput&) { body(); });
    }
    std::vector<std::string> controls() const {
        std::vector<std::string> list;
        for (const SentCommand& command : sent)
            if (command.name == "effect.preview")
                list.push_back(command.arguments.as_object().find("control")->as_string());
        return list;
    }
    // The real command runs every request, and each one sent is noted.
    void use_real_commands() {
        app->run_named_command = [this](EditorApp& target, std::string_view name, JsonValue arguments) {
            sent.push_back({std::string(name), arguments, true});
            (void)run_named_command(target, name, std::move(arguments));
        };
    }
    void click_close_button() {
        ImGuiWindow* window = ImGui::FindWindowByName("Particle Effect");
        ASSERT_TRUE(window);
        const ImRect title = window->TitleBarRect();
        const float button = ImGui::GetFontSize();
        const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - button / 2.0f,
                           title.GetCenter().y);
        mouse_frame(close);
        mouse_frame(close, true);
        mouse_frame(close, false);
        frames();
    }
    void expect_no_error(const std::string& context) {
        EXPECT_TRUE(app->toasts.empty()) << context << ": " << app->toasts.front().message;
        for (const ConsoleEntry& entry : app->console_log)
            EXPECT_FALSE(entry.is_error) << context << ": " << entry.message;
    }
    std::vector<EffectPreviewControl> worker_previews() {
        std::vector<EffectPreviewControl> controls;
        for (const PipelineCommand& command : host.worker->take_commands())
            if (command.kind == PipelineCommand::Kind::EffectPreview)
                controls.push_back(command.effect_preview.control);
        return controls;
    }
    void write_file(const std::string& relative, const EffectAsset& asset) {
        std::filesystem::create_directories((project / relative).parent_path());
        ASSERT_TRUE(
            write_file_atomically(project / relative, write_effect_asset(asset), kSharedTempName).ok());
    }

    UiHarness ui{1500.0f, 2400.0f};
    bool tall = true;  // the window shows a whole emitter section
    std::unique_ptr<EditorApp> app;
    MonotonicInstant now = MonotonicInstant{} + std::chrono::hours(1);
    std::vector<SentCommand> sent;
};

TEST_F(EffectEditorUi, FileChangedOnDiskReloadsAfterHalfASecondAndReplaysThePreview) {
    EffectAsset on_disk = EffectAsset::make_default();
    write_file("Effects/fire.zerelfx", on_disk);
    ASSERT_TRUE(load_effect_file(app->effect_editor, project, "Effects/fire.zerelfx").ok());
    const auto loaded_at = std::filesystem::last_write_time(project / "Effects/fire.zerelfx");
    app->effect_editor.preview_active = true;
    frames(1);  // the first check: nothing changed
    EffectAsset changed = on_disk;
    changed.emitters.push_back(on_disk.emitters.front());
    write_file("Effects/fire.zerelfx", changed);
    std::filesystem::last_write_time(project / "Effects/fire.zerelfx", loaded_at + std::chrono::seconds(5));
    now += std::chrono::milliseconds(400);
    frames(1);
    EXPECT_EQ(app->effect_editor.document.emitters.size(), 1u) << "checked at most every half second";
    now += std::chrono::milliseconds(200);
    frames(1);
    EXPECT_EQ(app->effect_editor.document.emitters.size(), 2u);
    EXPECT_TRUE(app->effect_editor.undo.empty());
    EXPECT_EQ(controls(), std::vector<std::string>{"replay"});
    // With unsaved edits the file is left alone.
    app->effect_editor.document.emitters.pop_back();
    write_file("Effects/fire.zerelfx", on_disk);
    std::filesystem::last_write_time(project / "Effects/fire.zerelfx", loaded_at + std::chrono::seconds(9));
    now += std::chrono::seconds(1);
    frames(1);
    EXPECT_EQ(app->effect_editor.document.emitters.size(), 1u);
    EXPECT_FALSE(app->effect_editor.is_saved());
}

TEST_F(EffectEditorUi, FortyFrameDragKeepsOneEntryPerFrameAndTheNewestThirtyTwo) {
    frames();
    ASSERT_TRUE(ui.find("Rate / s/0"));
    const ImVec2 start = ui.find("Rate / s/0")->GetCenter();
    mouse_frame(start);
    mouse_frame(start, true);
    std::vector<float> rates{app->effect_editor.document.emitters[0].rate};
    for (int i = 1; i <= 40; ++i) {
        mouse_frame(ImVec2(start.x + 3.0f * float(i), start.y));
        rates.push_back(app->effect_editor.document.emitters[0].rate);
    }
    mouse_frame(ImVec2(start.x + 120.0f, start.y), false);
    ASSERT_EQ(std::set<float>(rates.begin(), rates.end()).size(), rates.size()) << "every frame moved it";
    ASSERT_EQ(app->effect_editor.undo.size(), kEffectUndoLimit);
    // The newest entry is the frame before the last; the 8 oldest states are gone.
    EXPECT_EQ(app->effect_editor.undo.back().emitters[0].rate, rates[39]);
    EXPECT_EQ(app->effect_editor.undo.front().emitters[0].rate, rates[8]);
    EXPECT_NE(app->effect_editor.json_text.find("\"rate\""), std::string::npos);
    click("Undo");
    EXPECT_EQ(app->effect_editor.document.emitters[0].rate, rates[39]) << "one frame's change at a time";
    EXPECT_EQ(app->effect_editor.redo.size(), 1u);
    EXPECT_EQ(app->effect_editor.undo.size(), kEffectUndoLimit - 1) << "Undo adds no entry of its own";
}

TEST_F(EffectEditorUi, ReplaySavesTheDraftBeforeItPreviews) {
    frames();
    click("Replay");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "effect.preview");
    EXPECT_TRUE(sent[0].file_existed) << "the file is written before the request";
    const JsonMap& arguments = sent[0].arguments.as_object();
    EXPECT_EQ(arguments.find("path")->as_string(), "Effects/new-effect.zerelfx");
    EXPECT_EQ(arguments.find("seed")->as_unsigned(), 42u);
    EXPECT_EQ(arguments.find("control")->as_string(), "replay");
    EXPECT_TRUE(app->effect_editor.is_saved());
    EXPECT_TRUE(app->effect_editor.preview_active);
    // A draft that does not validate is not saved and sends nothing.
    app->effect_editor.document.emitters.clear();
    frames(1);
    click("Replay");
    EXPECT_EQ(sent.size(), 1u);
    ASSERT_TRUE(app->effect_editor.error);
    EXPECT_NE(app->effect_editor.error->find("emitters"), std::string::npos) << *app->effect_editor.error;
}

TEST_F(EffectEditorUi, SaveLogsARegisteredTemplateAndApplyJsonKeepsTheDraftOnErrors) {
    const std::string logged = "Saved effect Effects/new-effect.zerelfx";
    const auto logged_count = [&] {
        const std::vector<std::string> lines = console_messages(*app);
        return std::count(lines.begin(), lines.end(), logged);
    };
    frames();
    click("Save");
    EXPECT_TRUE(app->effect_editor.is_saved());
    EXPECT_TRUE(std::filesystem::exists(project / "Effects" / "new-effect.zerelfx"));
    EXPECT_EQ(logged_count(), 1) << "a project asset, registered by the scene or not";
    // A file outside the scanned asset folders gives no line.
    std::filesystem::create_directories(project / "Notes");
    app->effect_editor.path = "Notes/spark.zerelfx";
    click("Save");
    ASSERT_TRUE(std::filesystem::exists(project / "Notes" / "spark.zerelfx"));
    const std::vector<std::string> lines = console_messages(*app);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saved effect Notes/spark.zerelfx"), 0);
    app->effect_editor.path = "Effects/new-effect.zerelfx";
    app->effect_editor.opened_path = app->effect_editor.path;
    click("JSON source");
    ASSERT_TRUE(ui.find("Apply JSON"));
    const EffectAsset before = app->effect_editor.document;
    app->effect_editor.json_text.insert(1, "\"bogus\": 1,");
    click("Apply JSON");
    EXPECT_EQ(app->effect_editor.document, before);
    ASSERT_TRUE(app->effect_editor.error);
    EXPECT_TRUE(app->effect_editor.undo.empty());
    // Valid text replaces the draft as one undo entry and clears the error.
    EffectAsset edited = before;
    edited.emitters[0].rate = 7.0f;
    app->effect_editor.json_text = write_effect_asset(edited);
    click("Apply JSON");
    EXPECT_EQ(app->effect_editor.document, edited);
    EXPECT_FALSE(app->effect_editor.error);
    EXPECT_EQ(app->effect_editor.undo.size(), 1u);
    EXPECT_FALSE(app->effect_editor.is_saved());
}

TEST_F(EffectEditorUi, AddEmitterIsDisabledAtSixteenEmitters) {
    app->effect_editor.document.emitters.assign(16, EffectAsset::make_default().emitters.front());
    frames();
    click("Add emitter");
    EXPECT_EQ(app->effect_editor.document.emitters.size(), 16u);
    click("Remove emitter");  // the first section is open
    EXPECT_EQ(app->effect_editor.document.emitters.size(), 15u);
    click("Add emitter");
    EXPECT_EQ(app->effect_editor.document.emitters.size(), 16u);
}

// The close button ends the preview with a stop, run by the real command, and never raises an error:
// not on a saved effect, not on a new one never saved (the stop reads no file, and its folder does not
// exist yet), and not during Play, which has already dropped every preview.
TEST_F(EffectEditorUi, ClosingStopsThePreviewWithoutAnError) {
    use_real_commands();
    struct Case {
        const char* name;
        bool saved;
        bool playing;
        std::vector<std::string> sent;
    };
    for (const Case& c : {Case{"never saved", false, false, {"stop"}}, Case{"saved", true, false, {"stop"}},
                          Case{"playing", true, true, {}}}) {
        if (!c.saved) {
            ASSERT_FALSE(std::filesystem::exists(project / "Effects"));
        } else {
            write_file("Effects/new-effect.zerelfx", app->effect_editor.document);
            ASSERT_TRUE(load_effect_file(app->effect_editor, project, "Effects/new-effect.zerelfx").ok());
        }
        sent.clear();
        (void)worker_previews();
        app->toasts.clear();
        app->console_log.clear();
        app->effect_editor.open = true;
        app->effect_editor.preview_active = true;
        app->playing = c.playing;
        frames();
        click_close_button();
        EXPECT_FALSE(app->effect_editor.open) << c.name;
        EXPECT_FALSE(app->effect_editor.preview_active) << c.name;
        EXPECT_EQ(controls(), c.sent) << c.name;
        EXPECT_EQ(worker_previews().size(), c.sent.size()) << c.name << ": the stop reaches the worker";
        expect_no_error(c.name);
    }
}

// Entering Play ends the preview, and the editor knows it: a file changed on disk during Play is
// reloaded without a replay that Play would refuse, and after Play nothing restarts on its own.
TEST_F(EffectEditorUi, PlayEndsThePreviewSoAHotReloadDuringPlayReplaysNothing) {
    use_real_commands();
    EffectAsset on_disk = EffectAsset::make_default();
    write_file("Effects/fire.zerelfx", on_disk);
    ASSERT_TRUE(load_effect_file(app->effect_editor, project, "Effects/fire.zerelfx").ok());
    const auto loaded_at = std::filesystem::last_write_time(project / "Effects/fire.zerelfx");
    frames();
    click("Replay");
    ASSERT_TRUE(app->effect_editor.preview_active);
    ASSERT_EQ(worker_previews(), std::vector<EffectPreviewControl>{EffectPreviewControl::Replay});
    app->start_play();
    EXPECT_FALSE(app->effect_editor.preview_active);
    sent.clear();
    for (size_t emitters : {2u, 3u}) {
        EffectAsset changed = on_disk;
        changed.emitters.assign(emitters, on_disk.emitters.front());
        write_file("Effects/fire.zerelfx", changed);
        std::filesystem::last_write_time(project / "Effects/fire.zerelfx",
                                         loaded_at + std::chrono::seconds(5 + emitters));
        now += std::chrono::seconds(1);
        frames();
        EXPECT_EQ(app->effect_editor.document.emitters.size(), emitters) << "reloaded";
        EXPECT_TRUE(controls().empty()) << emitters;
        if (app->playing) app->stop_play();  // the second change comes after Play
    }
    EXPECT_TRUE(worker_previews().empty());
    expect_no_error("hot reload");
}

// Slots and Burst are two widgets: dragging Slots leaves Burst as it was. No two fields of the
// window share an id, and a row's long label ends before its first value.
TEST_F(EffectEditorUi, EveryFieldIsItsOwnWidget) {
    ParticleEmitter& emitter = app->effect_editor.document.emitters[0];
    emitter.volume = ParticleVolume{1.0f, 0.0f, 20.0f, 1.0f,  {0.0f, 0.0f, 0.0f},  0.15f,
                                    1.0f, 0.0f, 4.0f,  0.65f, {0.0f, -1.0f, 0.0f}, 24};
    std::map<ImGuiID, std::string> ids;
    std::vector<std::string> clashes;
    set_widget_probe([&](std::string_view name) {
        ui.note(std::string(name));
        const ImGuiID id = ImGui::GetItemID();
        if (id == 0) return;
        auto [at, fresh] = ids.try_emplace(id, std::string(name));
        if (!fresh && at->second != name) clashes.push_back(at->second + " and " + std::string(name));
    });
    frames();
    // The sprite's fields next to the volume's: the sprite is shown only without a volume.
    ids.clear();
    clashes.clear();
    frames(1);
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
    for (const char* name : {"Slots/0", "Burst/0", "Rate / s/0", "Ray-march steps/0"})
        EXPECT_TRUE(ui.find(name)) << name;
    app->effect_editor.document.emitters[0].volume.reset();
    app->effect_editor.document.emitters[0].sprite = ParticleSprite{"", 1, 1, 1, 0.0f};
    ids.clear();
    frames(2);
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
    EXPECT_TRUE(ui.find("Columns / rows / frames/0"));

    const uint32_t burst = app->effect_editor.document.emitters[0].burst;
    const ImVec2 slots = ui.find("Slots/0")->GetCenter();
    mouse_frame(slots);
    mouse_frame(slots, true);
    for (int i = 1; i <= 10; ++i) mouse_frame(ImVec2(slots.x + 4.0f * float(i), slots.y));
    mouse_frame(ImVec2(slots.x + 40.0f, slots.y), false);
    EXPECT_GT(app->effect_editor.document.emitters[0].capacity, 64u);
    EXPECT_EQ(app->effect_editor.document.emitters[0].burst, burst);

    const std::string fade = "Distance fade start/end (m; zero disables)";
    ASSERT_TRUE(ui.find("Emitter 1") && ui.find(fade + "/0"));
    EXPECT_LT(ui.find("Emitter 1")->Min.x + ImGui::CalcTextSize(fade.c_str()).x, ui.find(fade + "/0")->Min.x);
    ImGuiWindow* window = ImGui::FindWindowByName("Particle Effect");
    ASSERT_TRUE(window);
    const ImRect rect = window->Rect();
    EXPECT_TRUE(keep_ui_screenshot("effect-editor-emitter.png", &rect));
}

// "New particle effect" in the project panel opens a flame that keeps emitting: Replay saves it and
// previews particles that live long enough to be seen, not one spark of 65 ms.
TEST_F(EffectEditorUi, NewParticleEffectPreviewsALastingFlame) {
    app->effect_editor = closed_effect_editor();
    // The panel's buttons are found through the item hook, the editor's through the widget probe.
    static UiHarness* harness = nullptr;
    harness = &ui;
    set_item_noter([](std::string_view name) { harness->note(std::string(name)); });
    EditorUi shell;
    auto pass = [&](FrameInput& input) {
        shell.injected_pass = ui.injected;
        ui_pass(*app, shell, input, {});
    };
    for (int i = 0; i < 4; ++i) ui.frame(pass);
    ASSERT_TRUE(ui.find("New particle effect"));
    ASSERT_TRUE(
        ui.send(R"({"events":[{"click":)" + ui.centre_of("New particle effect") + R"(},{"wait":3}]})").ok());
    ui.run_until_answered(pass);
    ASSERT_TRUE(app->effect_editor.open);
    ASSERT_TRUE(ui.find("Replay"));
    ASSERT_TRUE(ui.send(R"({"events":[{"click":)" + ui.centre_of("Replay") + R"(},{"wait":2}]})").ok());
    ui.run_until_answered(pass);
    EXPECT_EQ(controls(), std::vector<std::string>{"replay"});
    Result<std::string> text =
        read_file_limited(project / "Effects" / "new-effect.zerelfx", kEffectSizeLimit);
    ASSERT_TRUE(text.ok());
    Result<EffectAsset> saved = read_effect_asset_text(*text);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->emitters.size(), 1u);
    EXPECT_FALSE(saved->emitters[0].duration) << "emits until stopped";
    EXPECT_GT(saved->emitters[0].rate, 0.0f);
    EXPECT_GE(saved->emitters[0].lifetime[0], 0.5f);
}

TEST_F(EffectEditorUi, ScreenshotOfTheWindow) {
    tall = false;
    app->effect_editor.document.light =
        PointLight{{1.0f, 0.38f, 0.06f}, 40.0f, 5.0f, 0.065f, 0.0f, 0.05f, 1.0f, {0.0f, 0.0f, 0.0f}, false};
    frames(3);
    ImGuiWindow* window = ImGui::FindWindowByName("Particle Effect");
    ASSERT_TRUE(window);
    const ImRect rect = window->Rect();
    EXPECT_FLOAT_EQ(rect.GetWidth(), 530.0f);
    EXPECT_TRUE(keep_ui_screenshot("effect-editor.png", &rect));
}

}  // namespace
}  // namespace zerel::editor
