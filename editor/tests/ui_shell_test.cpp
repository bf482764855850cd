// The editor shell: menu rows and their enabled states, the gameplay backend
// choice, the palette's order, the status bar's texts, the profiler's view
// state and statistics, and the shell driven through synthetic input on an
// editor without a window.
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/fs/read_file.h"
#include "core/json/json_value.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "editor/app/document_actions.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_hosts.h"
#include "editor/command/desktop_handlers.h"
#include "editor/command/play_gate.h"
#include "editor/command/selection_actions.h"
#include "editor/command/view_handlers.h"
#include "editor/tests/cmd_object_support.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/hierarchy/menu_rules.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/shell/dialog_sections.h"
#include "editor/ui/shell/logo.h"
#include "editor/ui/shell/menu_contents.h"
#include "editor/ui/shell/menus.h"
#include "editor/ui/shell/palette_order.h"
#include "editor/ui/shell/profiler_window.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/shell/status_bar.h"
#include "editor/ui/shell/top_bar.h"
#include "editor/ui/shortcut_overlay.h"
#include "editor/ui/ui_pass.h"
#include "script/build_messages.h"
#include "script/engine_root.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

using command_testing::compact;

TEST_F(ShellFixture, EditMenuFollowsSelectionAndPlay) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Sphere, "B");
    struct Case {
        std::vector<uint32_t> selection;
        bool playing;
        std::vector<std::pair<std::string, bool>> expected;
        bool arrange;
    };
    const Case cases[] = {
        {{},
         false,
         {{"Cut", false},
          {"Copy", false},
          {"Duplicate", false},
          {"Delete", false},
          {"Rename", false},
          {"Group into new parent", false},
          {"Unparent", false},
          {"Select similar", false},
          {"Lock (viewport clicks skip it)", false},
          {"Save selection as prefab…", false},
          {"Select all", true},
          {"Deselect", false}},
         false},
        {{kPlayerSpawnMarker},
         false,
         {{"Delete", true}, {"Deselect", true}, {"Copy", false}, {"Duplicate", false}, {"Rename", false}},
         false},
        {{a, b},
         false,
         {{"Rename", false}, {"Select similar", false}, {"Duplicate", true}, {"Group into new parent", true}},
         true},
        {{a},
         true,
         {{"Undo", false}, {"Copy", true}, {"Cut", false}, {"Delete", false}, {"Select all", true}},
         true},
    };
    for (const Case& c : cases) {
        app->selection = c.selection;
        app->playing = c.playing;
        for (const auto& [label, on] : c.expected)
            EXPECT_EQ(enabled("Edit", label), on) << label << " with " << c.selection.size() << " selected";
        EXPECT_EQ(!selection_entity_ids(app->selection).empty(), c.arrange);
    }
    app->playing = false;
    app->selection.clear();
    EXPECT_EQ(separators("Edit"), 4u);
    EXPECT_EQ(separators("Scene"), 2u);
}

TEST_F(ShellFixture, SceneMenuFollowsTheFileAndItsLoad) {
    // The open scene was saved by the fixture: its file exists.
    EXPECT_TRUE(enabled("Scene", "Duplicate scene…"));
    EXPECT_FALSE(enabled("Scene", "Revert to saved"));
    add(PrimitiveKind::Cube, "A");
    EXPECT_TRUE(enabled("Scene", "Revert to saved"));
    app->scene_path = project / "Scenes" / "memory_only.zerel";
    for (const char* label :
         {"Revert to saved", "Duplicate scene…", "Rename scene file…", "Set as start scene"})
        EXPECT_FALSE(enabled("Scene", label)) << label;
    EXPECT_TRUE(enabled("Scene", "Save scene"));
    EXPECT_TRUE(enabled("Scene", "Validate scene"));
    app->scene_load_failed = true;
    EXPECT_FALSE(enabled("Scene", "Save scene"));
    EXPECT_TRUE(enabled("Scene", "Save scene as…"));
}

TEST_F(ShellFixture, RecentListsLeaveOutTheOpenSceneAndOtherProjects) {
    std::filesystem::path other = project / "Scenes" / "other.zerel";
    app->recent_scenes = {app->scene_path, other, folder.path() / "elsewhere" / "x.zerel"};
    EXPECT_EQ(recent_scene_entries(*app), (std::vector<std::filesystem::path>{other}));
    EXPECT_EQ(recent_row_label(other), "other.zerel");
    EXPECT_EQ(recent_row_label("/"), "");
}

TEST_F(ShellFixture, ActiveBackendFollowsChoiceThenLaunchThenProjectOrder) {
    EXPECT_FALSE(active_script_backend(*app));
    ProjectManifest manifest = load_or_infer_project(project).manifest;
    manifest.csharp_project = "Scripts/Game.csproj";
    ASSERT_TRUE(save_project_manifest(manifest, project).ok());
    std::filesystem::create_directories(project / "Scripts");
    std::ofstream(project / "Scripts" / "Game.csproj") << "<Project/>";
    app->frame_settings.script_backend = ScriptBackend::Rust;  // launched with --scripts rust
    EXPECT_EQ(active_script_backend(*app), ScriptBackend::Csharp);
    std::filesystem::create_directories(project / "RustScripts");
    std::ofstream(project / "RustScripts" / "Cargo.toml") << "[package]\n";
    EXPECT_EQ(active_script_backend(*app), ScriptBackend::Rust);
    app->frame_settings.script_backend = ScriptBackend::Csharp;
    EXPECT_EQ(active_script_backend(*app), ScriptBackend::Csharp);
    // The combo box's row runs the backend command; the choice holds from then on.
    run_shell_command(*app, "script.backend", json_object({{"language", "rust"}}));
    EXPECT_EQ(active_script_backend(*app), ScriptBackend::Rust);
    EXPECT_EQ(app->selected_script_backend, ScriptBackend::Rust);  // what Play builds
    std::filesystem::remove(project / "RustScripts" / "Cargo.toml");
    EXPECT_EQ(active_script_backend(*app), ScriptBackend::Csharp);
}

CommandAction palette_action(std::string_view group, std::string label, std::string key) {
    CommandAction action;
    action.group = group;
    action.label = std::move(label);
    action.key = std::move(key);
    return action;
}

TEST(ShellPalette, MatchesRankThenRecentFirst) {
    std::vector<CommandAction> actions = {
        palette_action("Scene", "Save scene", "scene.save"),
        palette_action("Scene", "Validate scene", "scene.validate"),
        palette_action("Select entity", "Lantern", "selection.set 7"),
        palette_action("Window", "Command palette", "window.show palette"),
        palette_action("Edit", "Select all", "selection.set all"),
    };
    // Both words must occur; the earlier, word-start match ranks first.
    PaletteOrder order = palette_order(actions, "sc val", {});
    EXPECT_EQ(order.order, (std::vector<size_t>{1}));
    order = palette_order(actions, "lant", {});
    EXPECT_EQ(order.order, (std::vector<size_t>{2}));
    EXPECT_EQ(order.recent_count, 0u);
    // Empty query: the recent keys that still name actions, then every
    // non-entity action once.
    order = palette_order(actions, "  ", {"selection.set 7", "gone", "scene.validate", "selection.set 7"});
    EXPECT_EQ(order.order, (std::vector<size_t>{2, 1, 0, 3, 4}));
    EXPECT_EQ(order.recent_count, 2u);
    EXPECT_EQ(palette_row_hint(actions[1], true), "Recent · Scene");
    actions[0].shortcut = "Ctrl+S";
    EXPECT_EQ(palette_row_hint(actions[0], false), "Scene · Ctrl+S");
}

TEST(ShellPalette, ArrowKeysWrap) {
    struct Case {
        size_t selected, rows;
        bool up, down;
        size_t expected;
    };
    const Case cases[] = {{0, 500, true, false, 499},
                          {4, 5, false, true, 0},
                          {9, 5, false, false, 4},
                          {3, 0, true, false, 3},
                          {2, 5, true, false, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(move_palette_selection(c.selected, c.rows, c.up, c.down), c.expected)
            << c.selected << "/" << c.rows;
}

TEST(ShellStatusBar, AgesAndCutTexts) {
    const std::pair<int, const char*> ages[] = {
        {0, "0s ago"}, {59, "59s ago"}, {60, "1m ago"}, {3599, "59m ago"}};
    for (const auto& [seconds, text] : ages)
        EXPECT_EQ(activity_age_text(std::chrono::seconds(seconds)), text);
    std::string seventy(70, 'a');
    EXPECT_EQ(cut_activity_text(seventy), seventy);
    EXPECT_EQ(cut_activity_text(seventy + "b"), seventy + "…");
    // Characters, not bytes: 71 two-byte characters keep 70 of them.
    std::string umlauts;
    for (int i = 0; i < 71; ++i) umlauts += "ä";
    EXPECT_EQ(cut_activity_text(umlauts), umlauts.substr(0, 140) + "…");
}

TEST_F(ShellFixture, StatusBarSelectionSaveStateAndSceneLabel) {
    EXPECT_EQ(selection_summary(*app), "Nothing selected");
    const uint32_t a = add(PrimitiveKind::Cube, "First");
    const uint32_t b = add(PrimitiveKind::Cube, "Second");
    app->selection = {a};
    EXPECT_EQ(selection_summary(*app), "1 selected · First");
    app->selection = {a, b};
    EXPECT_EQ(selection_summary(*app), "2 selected · Second primary");
    app->saved_scene = app->scene;
    app->scene.name = "Yard";
    app->note_scene_change();
    EXPECT_EQ(save_state_text(*app), "⏺  Unsaved changes");
    app->saved_scene = app->scene;
    app->note_scene_change();
    EXPECT_EQ(save_state_text(*app), "Saved");
    EXPECT_EQ(scene_label(*app), "Yard");
    app->script_modified = true;
    EXPECT_EQ(scene_label(*app), "Yard •");
    EXPECT_EQ(save_state_text(*app), "Saved");
    app->script_modified = false;
    // While playing, the Play snapshot is what counts.
    app->play_restore_scene = app->scene;
    app->scene.objects.clear();
    app->note_scene_change();
    EXPECT_EQ(save_state_text(*app), "Saved");
    app->scene_load_failed = true;
    EXPECT_EQ(save_state_text(*app), "Save disabled · scene failed to load");
}

FrameRecord record(uint64_t id, bool completed, bool gpu) {
    FrameRecord frame;
    frame.id = id;
    frame.cpu_start = ProfilerInstant(std::chrono::milliseconds(100 * id));
    frame.ready = frame.cpu_start + std::chrono::milliseconds(4);
    if (completed) {
        frame.submitted = frame.ready;
        frame.completed = frame.ready + std::chrono::milliseconds(3);
    }
    if (gpu) frame.gpu = GpuTiming{{}, id, 2.0f, true};
    return frame;
}

TEST(ShellProfiler, ShownFrameRule) {
    std::vector<FrameRecord> frames = {record(1, true, true), record(2, true, false),
                                       record(3, false, false)};
    struct Case {
        std::optional<uint64_t> selected;
        bool timestamps;
        size_t expected;
    };
    const Case cases[] = {{std::nullopt, true, 0}, {std::nullopt, false, 1}, {2, true, 1}, {99, true, 0}};
    for (const Case& c : cases) EXPECT_EQ(shown_frame_index(frames, c.selected, c.timestamps), c.expected);
    EXPECT_EQ(shown_frame_index({record(4, false, false)}, std::nullopt, true), 0u);
    EXPECT_FALSE(shown_frame_index({}, std::nullopt, true));
}

TEST(ShellProfiler, FreezeFollowAndClear) {
    FrameHistory history;
    ProfilerViewState view;
    history.push(record(1, true, true));
    view.selected_frame = 1;
    apply_capture_control(view, history, CaptureControl::Freeze);
    ASSERT_TRUE(view.frozen_frames);
    history.push(record(2, true, true));
    EXPECT_EQ(view.frozen_frames->size(), 1u);
    apply_capture_control(view, history, CaptureControl::Follow);
    EXPECT_FALSE(view.selected_frame);
    EXPECT_TRUE(view.frozen_frames);
    apply_capture_control(view, history, CaptureControl::Freeze);  // resume
    EXPECT_FALSE(view.frozen_frames);
    apply_capture_control(view, history, CaptureControl::Freeze);
    view.selected_frame = 2;
    apply_capture_control(view, history, CaptureControl::Clear);
    EXPECT_FALSE(view.frozen_frames);
    EXPECT_FALSE(view.selected_frame);
    EXPECT_TRUE(history.snapshot().empty());
}

TEST(ShellProfiler, StatisticsRows) {
    std::vector<StatisticsRowText> rows = stage_statistics_rows({});
    ASSERT_EQ(rows.size(), 20u);
    for (const StatisticsRowText& row : rows)
        for (const std::string& cell : row.cells) EXPECT_EQ(cell, "—") << row.label;
    EXPECT_EQ(rows[0].label, "CPU worker total");
    EXPECT_EQ(rows[3].label, "Physics / dynamic scan");
    EXPECT_EQ(rows[19].label, "Queue minus viewport GPU");

    std::vector<FrameRecord> frames = {record(1, true, true), record(2, true, true)};
    frames[1].gpu->spans.push_back({0.5f, 1.75f, GpuPass::Raster});
    frames[1].gpu->spans.push_back({0.0f, 9.0f, GpuPass::Raster});  // only the first span counts
    rows = stage_statistics_rows(frames);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0].cells, (std::array<std::string, 5>{"4.00", "4.00", "4.00", "4.00", "2"}));
    // A stage without spans adds a zero per record.
    EXPECT_EQ(rows[3].cells, (std::array<std::string, 5>{"0.00", "0.00", "0.00", "0.00", "2"}));
    EXPECT_EQ(rows[20].label, "GPU Raster pass");
    EXPECT_EQ(rows[20].cells, (std::array<std::string, 5>{"1.25", "1.25", "1.25", "1.25", "1"}));
}

TEST(ShellLogo, DecodesToEightBitRgba) {
    const Image& logo = logo_image();
    EXPECT_EQ(logo.format, PixelFormat::R8G8B8A8);
    EXPECT_EQ(logo.width, 128u);
    EXPECT_EQ(logo.pixels.size(), size_t(logo.width) * logo.height * 4);
    EXPECT_EQ(&logo, &logo_image());
}

// ---- Through synthetic input on an editor without a window ---------------------------------------

TEST_F(ShellInput, CtrlPTypingAndEnterRunValidate) {
    frame();
    play(R"([{"key":"P","modifiers":["ctrl"]},{"wait":2},{"text":"validate"},{"wait":1},{"key":"Enter"}])");
    EXPECT_FALSE(app->palette_open);
    EXPECT_EQ(app->palette.query, "validate");
    Result<std::string> stored =
        read_file_limited(folder.path() / "config" / "zerel" / "palette-recent", 1 << 16);
    ASSERT_TRUE(stored.ok());
    EXPECT_TRUE(stored->starts_with("scene.validate\n")) << *stored;
}

// The New project window grows with its "Creates" line, so its buttons stay inside it and take clicks.
TEST_F(ShellInput, NewProjectWindowCreatesFromItsButton) {
    frame();
    play(R"([{"key":"P","modifiers":["ctrl"]},{"wait":2},{"text":"New project"},{"wait":1},{"key":"Enter"},)"
         R"({"wait":3},{"text":"Fresh Game"},{"wait":3}])");
    ASSERT_TRUE(app->project_panel.new_project_dialog);
    click("Create and open");
    frame();
    EXPECT_TRUE(
        std::filesystem::is_regular_file(project.parent_path() / "Fresh Game" / "zerel-project.json"));
}

// The profiler's scheduling choice writes the render setting that the worker is told about.
TEST_F(ShellInput, ProfilerSchedulingChoiceSetsTheRenderSetting) {
    frame();
    play(R"([{"key":"F8"},{"wait":2}])");
    click("Engine telemetry and frame scheduling");
    frame();
    ASSERT_EQ(app->render_settings.scheduling, "Late");
    click("Maximum throughput");
    frame();
    EXPECT_EQ(app->render_settings.scheduling, "Throughput");
    click("Immediately");
    frame();
    EXPECT_EQ(app->render_settings.scheduling, "Immediate");
}

// The build-messages menu of the Script editor tab is as wide as its longest message, so a long
// compiler message can be read whole there.
TEST_F(ShellInput, BuildMessagesMenuFitsItsLongestMessage) {
    const std::filesystem::path script = project / "Scripts" / "Long.cs";
    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << "class Long {}";
    app->script_path = script.string();
    app->bottom_tab = kScriptEditorTab;
    BuildMessage message{"Scripts/Long.cs", std::string(160, 'x') + " is never used", 3, 7, true, script};
    app->build_messages = {message};
    frame();
    click("build messages");
    frame();
    const std::string line = format_build_message(message);
    const std::optional<ImRect> entry = harness.find(line);
    ASSERT_TRUE(entry) << "the message entry was not drawn";
    const ImGuiWindow* list = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && std::string_view(window->Name).find("##messages") != std::string_view::npos)
            list = window;
    ASSERT_NE(list, nullptr);
    EXPECT_LE(entry->Max.x, list->InnerClipRect.Max.x + 1.0f) << "the message is cut at the list's edge";
}

// Whether a window whose name begins with `window` drew `glyph` in `face`: the glyph's top-left texture
// coordinate is among that window's vertices.
bool drew_glyph(std::string_view window, TextFace face, ImWchar glyph) {
    const ImFontGlyph* found = text_face(face)->FindGlyphNoFallback(glyph);
    if (!found) return false;
    for (ImGuiWindow* shown : GImGui->Windows) {
        if (!std::string_view(shown->Name).starts_with(window) || !shown->DrawList) continue;
        for (const ImDrawVert& vertex : shown->DrawList->VtxBuffer)
            if (vertex.uv.x == found->U0 && vertex.uv.y == found->V0) return true;
    }
    return false;
}

TEST_F(ShellInput, BoldAndMonospaceTextUseTheirFaces) {
    ASSERT_NE(text_face(TextFace::Bold), text_face(TextFace::Regular)) << "DejaVuSans-Bold.ttf not loaded";
    ASSERT_NE(text_face(TextFace::Monospace), text_face(TextFace::Regular))
        << "DejaVuSansMono.ttf not loaded";
    app->scene.player_spawn = PlayerSpawn{Vec3{0.0f, 1.7f, 0.0f}, 0.0f, 0.0f};
    app->selection = {zerel::kPlayerSpawnMarker};
    frame();
    play(R"([{"key":"F1"},{"wait":2}])");
    ASSERT_TRUE(app->shortcuts_open);
    struct Case {
        const char* window;
        TextFace face;
        ImWchar glyph;
        const char* text;
    };
    const Case cases[] = {
        {"##top_bar", TextFace::Bold, 'Z', "the brand \"ZEREL\""},
        {"Keyboard shortcuts", TextFace::Bold, 'S', "the section \"Scene\""},
        {"Keyboard shortcuts", TextFace::Monospace, '+', "the keys \"Ctrl+S\""},
        {"Inspector", TextFace::Bold, 'P', "the heading \"Player spawn\""},
    };
    for (const Case& c : cases) EXPECT_TRUE(drew_glyph(c.window, c.face, c.glyph)) << c.text;
}

// The heights of the quads that drew `glyph` of `face` in `colour` in windows whose names begin with
// `window`: a glyph quad's first vertex is its top-left corner and its third the bottom-right one.
std::vector<float> glyph_heights(std::string_view window, TextFace face, ImWchar glyph, ImU32 colour) {
    std::vector<float> heights;
    const ImFontGlyph* found = text_face(face)->FindGlyphNoFallback(glyph);
    if (!found) return heights;
    for (ImGuiWindow* shown : GImGui->Windows) {
        if (!std::string_view(shown->Name).starts_with(window) || !shown->DrawList) continue;
        const ImVector<ImDrawVert>& vertices = shown->DrawList->VtxBuffer;
        for (int i = 0; i + 2 < vertices.Size; ++i)
            if (vertices[i].uv.x == found->U0 && vertices[i].uv.y == found->V0 && vertices[i].col == colour)
                heights.push_back(vertices[i + 2].pos.y - vertices[i].pos.y);
    }
    return heights;
}

// Whether a window whose name begins with `window` filled part of `area` in `colour`.
bool filled_in(std::string_view window, const ImRect& area, ImU32 colour) {
    for (ImGuiWindow* shown : GImGui->Windows) {
        if (!std::string_view(shown->Name).starts_with(window) || !shown->DrawList) continue;
        for (const ImDrawVert& vertex : shown->DrawList->VtxBuffer)
            if (vertex.col == colour && area.Contains(vertex.pos)) return true;
    }
    return false;
}

// The profiler's telemetry section: its headings are bold, its notes are smaller than its figures and
// in the weak text colour, and the scheduling values are selectable values, the chosen one highlighted.
TEST_F(ShellInput, ProfilerTelemetryHeadingsNotesAndSchedulingValues) {
    frame();
    play(R"([{"key":"F8"},{"wait":2}])");
    click("Engine telemetry and frame scheduling");
    frame();
    const char* profiler = "Performance profiler";
    for (ImWchar initial : {'R', 'P', 'F', 'U'})
        EXPECT_TRUE(drew_glyph(profiler, TextFace::Bold, initial))
            << "the heading that begins with " << char(initial) << " is not bold";
    EXPECT_EQ(app->render_settings.scheduling, "Late");
    const std::optional<ImRect> chosen = harness.find("Near deadline");
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(filled_in(profiler, *chosen, ImGui::GetColorU32(ImGuiCol_Header)))
        << "the chosen scheduling value is not highlighted";
    // "Set --workers N at launch." is a note; "Snapshot age …" a line of figures.
    const std::vector<float> notes =
        glyph_heights(profiler, TextFace::Regular, 'S', ImGui::GetColorU32(ImGuiCol_TextDisabled));
    const std::vector<float> figures =
        glyph_heights(profiler, TextFace::Regular, 'S', ImGui::GetColorU32(ImGuiCol_Text));
    ASSERT_FALSE(notes.empty()) << "no note in the weak text colour";
    ASSERT_FALSE(figures.empty());
    EXPECT_LT(*std::max_element(notes.begin(), notes.end()),
              *std::max_element(figures.begin(), figures.end()));
}

// The palette ranks by the words' places in "group label": "sc" puts the Scene entries (140) above
// "Tools Scale tool" (134) and "Window Script editor" (133), so Enter runs a scene entry; an entity whose
// group and name hold the letters of the word in order is listed, below them.
TEST_F(ShellInput, PaletteEnterRunsTheEntryTheWordsScoreHighest) {
    add(PrimitiveKind::Cube, "Back alcove platform");
    frame();
    play(R"([{"key":"P","modifiers":["ctrl"]},{"wait":2},{"text":"sc"},{"wait":1}])");
    const std::vector<CommandAction> actions = collect_palette_actions(*app, true);
    const std::vector<size_t> order = palette_order(actions, "sc", {}).order;
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(actions[order.front()].group, "Scene") << actions[order.front()].label;
    for (const CommandAction& action : actions) {
        if (action.label == "Back alcove platform") {
            EXPECT_EQ(palette_order({action}, "save", {}).order.size(), 1u) << "the entity is not listed";
        }
    }
    play(R"([{"key":"Enter"}])");
    EXPECT_FALSE(app->palette_open);
    ASSERT_FALSE(app->palette.recent.empty());
    EXPECT_EQ(app->palette.recent.front(), actions[order.front()].key);
}

TEST_F(ShellInput, EnterOnADisabledActionKeepsThePaletteOpen) {
    frame();
    play(
        R"([{"key":"P","modifiers":["ctrl"]},{"wait":2},{"text":"revert to saved"},{"wait":1},{"key":"Enter"}])");
    EXPECT_TRUE(app->palette_open);
    EXPECT_TRUE(app->palette.recent.empty());
    play(R"([{"key":"Escape"}])");
    EXPECT_FALSE(app->palette_open);
}

TEST_F(ShellInput, UntickingVsyncRequestsAutoNoVsync) {
    frame();
    click("Settings");
    ASSERT_TRUE(app->preferences_open);
    frame();
    click("VSync");
    EXPECT_FALSE(app->vsync_requested);
    EXPECT_EQ(app->present_mode_request(), "AutoNoVsync");
    EXPECT_EQ(compact(*render_settings_json(*app).as_object().find("present_mode_requested")),
              R"("AutoNoVsync")");
}

// Escape closes Preferences as it closes a menu: the selection stays, and the next Escape empties it.
TEST_F(ShellInput, EscapeClosesPreferences) {
    app->selection = {add(PrimitiveKind::Cube, "Cube")};
    frame();
    click("Settings");
    ASSERT_TRUE(app->preferences_open);
    frame();
    click("VSync");  // the window holds the toolkit's focus
    play(R"([{"key":"Escape"}])");
    EXPECT_FALSE(app->preferences_open);
    EXPECT_EQ(app->selection.size(), 1u);
    frame();
    EXPECT_FALSE(harness.find("VSync")) << "the window is gone";
    play(R"([{"key":"Escape"}])");
    EXPECT_TRUE(app->selection.empty());
}

// Changes of the requested render settings the worker is told about, since the last call.
size_t view_setting_changes(FakeWorkerState& worker) {
    size_t count = 0;
    for (const PipelineCommand& command : worker.take_commands())
        count += command.kind == PipelineCommand::Kind::ViewSettingsChanged;
    return count;
}

// The viewport header's mode buttons request the mode and tell the worker once per change; the
// status answer reports the requested mode at once.
TEST_F(ShellInput, HeaderModeButtonsRequestTheRenderMode) {
    frame();
    view_setting_changes(*host.worker);
    click("Path trace");
    EXPECT_EQ(app->render_settings.mode, "PathTrace");
    EXPECT_EQ(view_setting_changes(*host.worker), 1u);
    const JsonValue status = *dispatch_command(*app, "get_status", JsonValue(JsonMap()));
    EXPECT_EQ(compact(*status.as_object().find("render")->as_object().find("mode")), R"("PathTrace")");
    click("Path trace");
    EXPECT_EQ(view_setting_changes(*host.worker), 0u) << "the selected mode changes nothing";
    click("Raster");
    EXPECT_EQ(app->render_settings.mode, "Raster");
    EXPECT_EQ(view_setting_changes(*host.worker), 1u);
}

// Preferences edit the requested settings in place and tell the worker.
TEST_F(ShellInput, PreferencesChangeTellsTheWorker) {
    app->preferences_open = true;
    frame();
    frame();  // the window fits its content
    view_setting_changes(*host.worker);
    const bool mesh_lod = app->render_settings.mesh_lod;
    click("Mesh levels of detail");
    EXPECT_EQ(app->render_settings.mesh_lod, !mesh_lod);
    EXPECT_EQ(view_setting_changes(*host.worker), 1u);
}

// The Ray Reconstruction and hardware ray tracing checkboxes take clicks only where the worker reports
// the device has them.
TEST_F(ShellInput, PreferencesDeviceCheckboxesFollowTheWorker) {
    struct Case {
        bool available;
        bool changed;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.available);
        {
            std::lock_guard lock(host.worker->mutex);
            host.worker->status.nvidia_rr_available = c.available;
            host.worker->status.hardware_rt_available = c.available;
        }
        app->render_settings.mode = "PathTrace";
        app->render_settings.nvidia_denoise = app->render_settings.hardware_rt = false;
        app->preferences_open = true;
        frame();
        frame();
        click("NVIDIA DLSS Ray Reconstruction");
        click("Use hardware ray tracing");
        EXPECT_EQ(app->render_settings.nvidia_denoise, c.changed);
        EXPECT_EQ(app->render_settings.hardware_rt, c.changed);
    }
}

// The worker count reads as a person writes it: "1 CPU worker", "4 CPU workers".
TEST_F(ShellInput, PreferencesCountTheWorkersInWords) {
    for (const auto& [workers, text] : {std::pair{1u, "1 CPU worker"}, std::pair{4u, "4 CPU workers"}}) {
        {
            std::lock_guard lock(host.worker->mutex);
            host.worker->status.workers = workers;
        }
        app->preferences_open = true;
        frame();
        frame();
        EXPECT_TRUE(harness.find(text)) << text;
    }
}

TEST_F(ShellInput, PreferencesProfilerButtonStaysInsideTheWindow) {
    app->preferences_open = true;
    frame();
    frame();
    std::optional<ImRect> button = harness.find("Open profiler");
    ImGuiWindow* window = ImGui::FindWindowByName("Preferences");
    ASSERT_TRUE(button && window);
    EXPECT_LE(button->Max.x, window->InnerRect.Max.x);
    click("Open profiler");
    EXPECT_TRUE(ui.profiler_open);
}

// The hierarchy and the preferences open their sections with the inspector's
// headings: an 11-point label with 5 points of space above and 4 below.
TEST_F(ShellInput, PanelsShareTheSectionHeading) {
    app->preferences_open = true;
    frame();
    frame();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    for (const char* heading : {"SCENE HIERARCHY", "DISPLAY"}) {
        std::optional<ImRect> rect = harness.find(heading);
        ASSERT_TRUE(rect) << heading;
        EXPECT_NEAR(rect->GetHeight(), 11.0f, 0.5f) << heading;
    }
    std::optional<ImRect> display = harness.find("DISPLAY"), vsync = harness.find("VSync");
    ASSERT_TRUE(vsync);
    EXPECT_NEAR(vsync->Min.y - display->Max.y, 4.0f + 2.0f * spacing, 0.5f);
}

// An editor with nothing to do asks for no further pass: the passes after start settle, then
// input, a window shown for the first time and a toast that has to go each ask for what they need.
TEST_F(ShellInput, PassesAskForTheNextOnlyWithACause) {
    std::vector<std::chrono::milliseconds> asked;
    UiPassHooks hooks;
    hooks.request_repaint = [&](std::chrono::milliseconds delay) { asked.push_back(delay); };
    // True when the pass asks for the next one within a frame or two.
    auto pass = [&] {
        asked.clear();
        harness.frame([&](FrameInput& input) {
            ui.injected_pass = harness.injected;
            ui_pass(*app, ui, input, hooks);
        });
        return std::any_of(asked.begin(), asked.end(), [](std::chrono::milliseconds delay) {
            return delay < std::chrono::milliseconds(100);
        });
    };
    auto settle = [&] {
        int passes = 0;
        while (pass() && ++passes < 10) {
        }
        return passes;
    };
    EXPECT_TRUE(pass()) << "the first pass lays the editor out";
    EXPECT_LT(settle(), 10);
    for (int i = 0; i < 3; ++i) {
        pass();
        EXPECT_TRUE(asked.empty()) << "idle pass " << i;
    }

    ASSERT_TRUE(harness.send(R"({"events":[{"move":[700,400]}]})").ok());
    EXPECT_TRUE(pass()) << "pointer motion";
    EXPECT_LT(settle(), 10);

    app->preferences_open = true;
    EXPECT_TRUE(pass()) << "Preferences measured";
    EXPECT_LT(settle(), 10);
    EXPECT_TRUE(ImGui::FindWindowByName("Preferences")->WasActive);

    // The clock stands still from here: the toast's end is as far off however slow the passes are.
    const MonotonicInstant frozen = app->clock();
    app->clock = [frozen] { return frozen; };
    app->set_status_message_with_kind(ToastKind::Success, "Saved");
    EXPECT_TRUE(pass()) << "the toast's window";
    EXPECT_LT(settle(), 10);
    ASSERT_EQ(asked.size(), 1u) << "only the toast's end is left";
    EXPECT_GT(asked[0], std::chrono::milliseconds(3000));
    EXPECT_LE(asked[0], std::chrono::milliseconds(4000));
}

TEST_F(ShellInput, TopBarMenusKeepTheirPadding) {
    frame();
    click("Help");
    frame();
    std::optional<ImRect> row = harness.find("Features");
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && (window->Flags & ImGuiWindowFlags_Popup)) popup = window;
    ASSERT_TRUE(row && popup);
    // The bar's own zero side padding stays with the bar.
    EXPECT_GE(row->Min.x - popup->Pos.x, 0.5f * ImGui::GetStyle().WindowPadding.x);
}

TEST_F(ShellInput, TickingMcpAccessRunsTheSwitchOnce) {
    struct CountingMcp final : McpAccessHost {
        Status set_enabled(bool) override {
            ++calls;
            return Status();
        }
        int calls = 0;
    };
    auto mcp = std::make_shared<CountingMcp>();
    command_hosts(*app).mcp = mcp;
    app->preferences_open = true;
    frame();
    frame();
    click("Enable local MCP editor access");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(std::count(ran.begin(), ran.end(), R"(mcp.access {"enabled":true})"), 1);
    EXPECT_EQ(mcp->calls, 1);
}

// Switching MCP access off answers the ui.input call the UI still replays with "MCP access disabled" and
// drops the passes it had left.
TEST_F(ShellInput, SwitchingMcpOffAnswersTheWaitingUiInput) {
    struct SwitchingMcp final : McpAccessHost {
        Status set_enabled(bool) override { return Status(); }
    };
    command_hosts(*app).mcp = std::make_shared<SwitchingMcp>();
    command_hosts(*app).mcp_enabled = true;
    frame();
    std::optional<std::string> answer;
    Status queued = queue_ui_input(
        ui.input, command_testing::parse(R"({"events":[{"wait":200}]})"),
        [&](Result<JsonValue> reply) { answer = reply.ok() ? "answered" : reply.error().message(); }, [] {});
    ASSERT_TRUE(queued.ok());
    frame();
    ASSERT_TRUE(run_named_command(*app, "mcp.access", command_testing::parse(R"({"enabled":false})")));
    EXPECT_EQ(answer, "MCP access disabled");
    EXPECT_TRUE(ui.input.passes.empty());
}

// Escape closes the open menu and nothing else; with no menu open the next one empties the selection.
// Ctrl+A selects every entity unless a text field takes the keys: the viewport holding the pointer and a
// clicked button leave the shortcuts free, the hierarchy's search field being edited does not.
TEST_F(ShellInput, ShortcutsActUnlessATextFieldHoldsTheKeyboard) {
    const uint32_t first = add(PrimitiveKind::Cube, "First");
    const uint32_t second = add(PrimitiveKind::Cube, "Second");
    const std::vector<uint32_t> all = {first, second};
    frame();
    ASSERT_TRUE(ui.viewport_rect && ui.hierarchy_rect);
    const Modifiers ctrl{.ctrl = true};
    const std::vector<UiInputEvent> select_all = {KeyEvent{SDL_SCANCODE_A, true, false, ctrl},
                                                  KeyEvent{SDL_SCANCODE_A, false, false, ctrl}};
    auto press_ctrl_a = [&] {
        app->selection.clear();
        harness.queue.passes.push_back({{}, select_all});
        frame();
        frame();
    };

    const float x = (ui.viewport_rect->min_x + ui.viewport_rect->max_x) / 2.0f;
    const float y = (ui.viewport_rect->min_y + ui.viewport_rect->max_y) / 2.0f;
    harness.queue.passes.push_back({{}, {PointerMoved{x, y}}});
    harness.queue.passes.push_back({{}, {PointerButtonEvent{x, y, PointerButton::Secondary, true, {}}}});
    frame();
    frame();
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the viewport area holds the pointer";
    press_ctrl_a();
    EXPECT_EQ(app->selection, all) << "while the viewport holds the pointer";
    harness.queue.passes.push_back({{}, {PointerButtonEvent{x, y, PointerButton::Secondary, false, {}}}});
    frame();

    click("Path trace");
    frame();
    press_ctrl_a();
    EXPECT_EQ(app->selection, all) << "after a button was clicked";

    const ScreenRect panel = *ui.hierarchy_rect;
    play("[{\"click\":[" + std::to_string((panel.min_x + panel.max_x) / 2.0f) + "," +
         std::to_string(panel.min_y + 45.0f) + "]},{\"text\":\"Fi\"}]");
    frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the search field is being edited";
    press_ctrl_a();
    EXPECT_TRUE(app->selection.empty()) << "while the search field takes the keys";
}

// Windows opened in the same frame stack in the pass's order: import, export, preferences, palette, the
// later one over the earlier.
TEST_F(ShellInput, WindowsOpenedTogetherStackInThePassOrder) {
    frame();
    ui.import_window_open = true;
    app->export_dialog_open = true;
    app->preferences_open = true;
    app->palette_open = true;
    frame();
    frame();
    std::vector<std::string> order;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name = window->Name;
        for (std::string_view title : {"Import assets", "Export game", "Preferences", "Command palette"})
            if (window->Active && !(window->Flags & ImGuiWindowFlags_ChildWindow) && name.starts_with(title))
                order.emplace_back(title);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"Import assets", "Export game", "Preferences", "Command palette"}));
}

TEST_F(ShellInput, EscapeClosesTheOpenMenuAndKeepsTheSelection) {
    const uint32_t id = add(PrimitiveKind::Cube, "Kept");
    app->selection = {id};
    frame();
    click("Scene");
    frame();
    ASSERT_TRUE(harness.find("Save scene")) << "the Scene menu opened";
    ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    play(R"([{"key":"Escape"}])");
    frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    EXPECT_FALSE(harness.find("Save scene"));
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
    play(R"([{"key":"Escape"}])");
    EXPECT_TRUE(app->selection.empty());
}

// The text of the scrolled-list row `row` ends inside its list (the child window named `list`) and the
// list inside its menu: an auto-sized menu would otherwise open a few points wide and cut every row.
void expect_row_shown_whole(const UiHarness& harness, const std::string& row, std::string_view list) {
    const std::optional<ImRect> rect = harness.find(row);
    ASSERT_TRUE(rect) << row << " was not drawn";
    const ImGuiWindow* child = nullptr;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && std::string_view(window->Name).find(list) != std::string_view::npos)
            child = window;
    ASSERT_NE(child, nullptr) << list;
    ASSERT_NE(child->ParentWindow, nullptr);
    const float text_end = rect->Min.x + ImGui::CalcTextSize(row.c_str()).x;
    EXPECT_LE(text_end, child->InnerClipRect.Max.x) << row << " is cut at the list's edge";
    EXPECT_LE(child->Rect().Max.x, child->ParentWindow->InnerClipRect.Max.x + 1.0f)
        << "the menu cuts " << list;
}

// Scene > Recent scenes and Project > Recent projects open as wide as their longest row; a click hands
// the open action on (held for the unsaved-changes prompt here) and closes the whole menu.
TEST_F(ShellInput, RecentListsAreAsWideAsTheirLongestRow) {
    const std::string long_name = "a-scene-file-with-a-rather-long-name-to-read-whole.zerel";
    const std::filesystem::path scene = project / "Scenes" / long_name;
    const std::filesystem::path other_project = folder.path() / "another-project-with-a-long-folder-name";
    std::filesystem::create_directories(other_project / "Scenes");
    app->recent_scenes = {scene};
    app->recent_projects = {other_project};
    add(PrimitiveKind::Cube, "Unsaved");
    struct Case {
        const char* menu;
        const char* entry;
        std::string row;
        DocumentAction::Kind kind;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"Scene", "Recent scenes", long_name, DocumentAction::Kind::OpenScene, scene},
        {"Project", "Recent projects", other_project.filename().string(), DocumentAction::Kind::OpenProject,
         other_project},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        frame();
        click(c.menu);
        frame();
        click(c.entry);
        frame();
        expect_row_shown_whole(harness, c.row, "##recent");
        click(c.row);
        ASSERT_TRUE(app->pending_document_action);
        EXPECT_EQ(app->pending_document_action->kind, c.kind);
        EXPECT_EQ(app->pending_document_action->path, c.path);
        frame();
        EXPECT_FALSE(harness.find(c.row)) << "the menu stayed open";
        click("Cancel");  // the unsaved-changes prompt
        EXPECT_FALSE(app->pending_document_action);
    }
}

// Create > Model and Create > Prefab list the project's model assets (not those under Generated/) and
// prefabs as wide as the longest path; a row places a copy and closes the whole menu. Without any, the
// entries stay closed.
TEST_F(ShellInput, CreateMenuModelAndPrefabListsPlaceTheClickedPath) {
    const std::string model = "Assets/Models/barrel-with-a-long-folder-name/barrel.zerelasset";
    const std::string prefab = "Assets/Prefabs/crate-stack-with-a-long-name.zerelprefab";
    for (const std::string& file : {model, prefab, std::string("Generated/forest.zerelasset")}) {
        std::filesystem::create_directories((project / file).parent_path());
        std::ofstream(project / file) << "{}";
    }
    frame();
    click("Create");
    frame();
    click("Model");
    frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << "Model opened without model assets";
    play(R"([{"key":"Escape"}])");
    scan_project_tree(*app);
    std::vector<std::string> dispatched;
    app->command_dispatcher = [&](EditorApp&, std::string_view name, JsonValue arguments) {
        dispatched.push_back(std::string(name) + " " + compact(arguments));
        return std::optional<JsonValue>(JsonValue());
    };
    struct Case {
        const char* entry;
        std::string row;
        const char* command;
    };
    const Case cases[] = {{"Model", model, "asset.instantiate"}, {"Prefab", prefab, "prefab.instantiate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        dispatched.clear();
        frame();
        click("Create");
        frame();
        click(c.entry);
        frame();
        EXPECT_FALSE(harness.find("Generated/forest.zerelasset"));
        expect_row_shown_whole(harness, c.row, "##paths");
        click(c.row);
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_TRUE(dispatched[0].starts_with(std::string(c.command) + " {\"path\":\"" + c.row + "\""))
            << dispatched[0];
        EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "the menu stayed open";
    }
    app->command_dispatcher = nullptr;
}

// Create > Light lists its kinds as menu rows, as every other menu does: each row spans the menu,
// and a click creates that light and closes the menu.
TEST_F(ShellInput, CreateLightListsMenuRows) {
    frame();
    click("Create");
    frame();
    click("Light");
    frame();
    const char* kinds[] = {"Point light", "Spot light", "Rect light", "Disc light"};
    float widest = 0.0f;
    for (const char* kind : kinds) widest = std::max(widest, ImGui::CalcTextSize(kind).x);
    for (const char* kind : kinds) {
        ASSERT_TRUE(harness.find(kind)) << kind;
        EXPECT_NEAR(harness.find(kind)->GetWidth(), harness.find("Point light")->GetWidth(), 0.5f) << kind;
        EXPECT_GE(harness.find(kind)->GetWidth(), widest) << kind;
    }
    // A row has no frame of its own: away from the pointer, no button colour is drawn behind it.
    const ImRect disc = *harness.find("Disc light");
    const ImU32 button = ImGui::GetColorU32(ImGuiCol_Button);
    for (const ImGuiWindow* window : GImGui->Windows)
        for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
            EXPECT_FALSE(vertex.col == button && disc.Contains(vertex.pos)) << "a button behind Disc light";
    const size_t before = app->scene.objects.size();
    click("Rect light");
    ASSERT_EQ(app->scene.objects.size(), before + 1);
    ASSERT_TRUE(app->scene.objects.back().light);
    EXPECT_EQ(app->scene.objects.back().light->kind, LightKind::Rect);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "the menu stayed open";
}

// The asset context menu's "Move to" lists the target folders as wide as the longest one.
TEST_F(ShellInput, MoveToListsTheFoldersWhole) {
    const std::string target = "Assets/a-folder-with-a-long-name-to-move-things-into";
    std::filesystem::create_directories(project / target);
    std::ofstream(project / "Assets" / "crate.zerelprefab") << "{}";
    scan_project_tree(*app);
    app->bottom_tab = kAssetsTab;
    app->project_tree.selected_folder = "Assets";
    app->asset_browser.show_other_folders = true;
    std::vector<std::string> dispatched;
    app->command_dispatcher = [&](EditorApp&, std::string_view name, JsonValue arguments) {
        dispatched.push_back(std::string(name) + " " + compact(arguments));
        return std::optional<JsonValue>(JsonValue());
    };
    frame();
    frame();
    ASSERT_TRUE(harness.find("Assets/crate.zerelprefab")) << "the asset's tile was not drawn";
    play(R"([{"click":)" + harness.centre_of("Assets/crate.zerelprefab") + R"(,"button":"secondary"}])");
    frame();
    click("Move to");
    frame();
    expect_row_shown_whole(harness, target, "##move_to");
    click(target);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0], "asset.move {\"from\":\"Assets/crate.zerelprefab\",\"to\":\"" + target +
                                 "/crate.zerelprefab\"}");
    app->command_dispatcher = nullptr;
}

TEST_F(ShellInput, PlayFlipsToStop) {
    frame();
    click("Play");
    EXPECT_TRUE(app->playing);
    EXPECT_NE(std::find(ran.begin(), ran.end(), R"(play.control {"action":"play"})"), ran.end());
    frame();
    EXPECT_TRUE(harness.find("Stop"));
    EXPECT_FALSE(harness.find("Play"));
    click("Stop");
    EXPECT_FALSE(app->playing);
}

TEST_F(ShellInput, MenuRowRunsItsCommandAndClosesTheMenu) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    const uint32_t b = add(PrimitiveKind::Cube, "B");
    frame();
    click("Edit");
    frame();
    click("Select all");
    EXPECT_EQ(app->selection, (std::vector<uint32_t>{a, b}));
    frame();
    EXPECT_FALSE(harness.find("Select all"));
}

TEST_F(ShellInput, ClickingTheCostHistorySelectsTheNearestFrame) {
    for (uint64_t id = 1; id <= 3; ++id) app->frame_history->push(record(id, true, true));
    ui.profiler_open = true;
    frame();
    frame();
    click("Frame cost history");  // the middle of three frames
    EXPECT_EQ(app->profiler_view.selected_frame, 2u);
    click("Follow latest");
    EXPECT_FALSE(app->profiler_view.selected_frame);
}

TEST_F(ShellInput, FreezeHoldsTheShownFrames) {
    app->frame_history->push(record(1, true, true));
    ui.profiler_open = true;
    frame();
    frame();
    click("Freeze capture");
    ASSERT_TRUE(app->profiler_view.frozen_frames);
    app->frame_history->push(record(2, true, true));
    frame();
    EXPECT_EQ(app->profiler_view.frozen_frames->size(), 1u);
    click("Resume capture");
    EXPECT_FALSE(app->profiler_view.frozen_frames);
}

TEST_F(ShellInput, HelpMenuOpensTheDocsPages) {
    struct RecordingDesktop final : DesktopHost {
        Status open(const std::string& target) override {
            opened.push_back(target);
            return Status();
        }
        Status open_ide(const std::filesystem::path&, const std::optional<std::filesystem::path>&,
                        std::optional<uint32_t>) override {
            return Status();
        }
        Result<uint32_t> spawn_editor(const std::filesystem::path&, bool) override { return 0u; }
        std::vector<std::string> opened;
    };
    auto desktop = std::make_shared<RecordingDesktop>();
    command_hosts(*app).desktop = desktop;
    // Every page the menu offers is a file of the engine's docs folder, and every page of that folder is
    // offered here and linked from the README.
    const std::filesystem::path docs = find_engine_root() / "docs";
    for (const DocumentationPage& page : documentation_pages())
        EXPECT_TRUE(std::filesystem::is_regular_file(docs / page.file)) << page.file;
    const auto readme = read_file_limited(find_engine_root() / "README.md", 1 << 20);
    ASSERT_TRUE(readme.ok());
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(docs)) {
        if (entry.path().extension() != ".md") continue;
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(documentation_pages().begin(), documentation_pages().end(),
                                [&](const DocumentationPage& page) { return page.file == file; }))
            << file << " is missing from the Help menu";
        EXPECT_NE(readme->find("(docs/" + file + ")"), std::string::npos)
            << file << " is not linked from the README";
    }
    frame();
    click("Help");
    frame();
    click("Features");
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0], (find_engine_root() / "docs" / "features.md").string());
    frame();
    EXPECT_FALSE(harness.find("Features"));
}

// Closing the window with unsaved changes is held for the prompt, which is drawn in fullscreen too:
// Cancel keeps the editor open, Discard lets the close through.
TEST_F(ShellInput, CloseInFullscreenAsksAboutUnsavedChanges) {
    add(PrimitiveKind::Cube, "A");
    ASSERT_TRUE(app->has_unsaved_changes());
    app->fullscreen = true;
    for (const char* answer : {"Cancel", "Discard"}) {
        ASSERT_TRUE(intercept_close(*app, ui.player_view)) << answer;
        frame();
        frame();
        click(answer);
        EXPECT_FALSE(app->pending_document_action) << answer;
    }
    EXPECT_TRUE(app->close_confirmed);
    EXPECT_TRUE(app->fullscreen);
    EXPECT_FALSE(intercept_close(*app, ui.player_view)) << "a confirmed close is not held again";
}

// The prompt of a held close is in the paint that follows the close: the pass that opens it asks to
// be laid out again (a new auto-sized window is hidden in its first layout), and that layout shows it.
TEST_F(ShellInput, AHeldCloseShowsItsPromptInTheNextPaint) {
    frame();
    add(PrimitiveKind::Cube, "A");
    ASSERT_TRUE(intercept_close(*app, ui.player_view));
    auto pass = [&] {
        bool rerun = false;
        harness.frame([&](FrameInput& input) { rerun = ui_pass(*app, ui, input, UiPassHooks{}).rerun; });
        return rerun;
    };
    EXPECT_TRUE(pass()) << "the pass that opens the prompt lays the frame out again";
    EXPECT_FALSE(pass()) << "the layout again";
    EXPECT_TRUE(harness.find("Discard")) << "the prompt is in that layout";
    EXPECT_FALSE(pass()) << "an open prompt asks for no layout again";
}

TEST_F(ShellFixture, HeadlessOpenProjectShowsAnErrorInsteadOfAPicker) {
    app->headless = true;
    pick_project_folder(*app);
    EXPECT_TRUE(host.dialogs->titles.empty());
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().kind, ToastKind::Error);
}

// ---- Dialog sections ------------------------------------------------------------------------------

TEST(ShellDialogSections, ExportFolderStaysInsideThePickedFolder) {
    const ExportTarget& linux_x64 = kExportTargets[0];
    struct Case {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"Demo", "Demo-linux-x64"}, {"  Demo  ", "Demo-linux-x64"}, {"../x", "_x-linux-x64"}};
    for (const Case& c : cases) {
        std::filesystem::path folder = export_folder_in("/games", c.name, linux_x64);
        EXPECT_EQ(folder, std::filesystem::path("/games") / c.folder) << c.name;
        EXPECT_EQ(folder.parent_path(), std::filesystem::path("/games")) << c.name;
    }
}

class ShellSections : public ShellInput {
protected:
    // Draws `section` in a window of its own, one frame per call.
    void draw(const std::function<void()>& section) {
        body = section;
        frame_with_body();
    }
    void window_body() {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(700, 300));
        ImGui::Begin("Dialog");
        body();
        ImGui::End();
    }
    void frame_with_body() {
        harness.frame([this](FrameInput&) { window_body(); });
    }
    void play_in(const std::string& events) {
        ASSERT_TRUE(harness.send(R"({"events":)" + events + "}").ok());
        harness.run_until_answered([this](FrameInput&) { window_body(); });
    }
    void click_in(const std::string& label) {
        ASSERT_TRUE(harness.find(label)) << label;
        play_in(R"([{"click":)" + harness.centre_of(label) + "}]");
    }
    std::function<void()> body;
};

TEST_F(ShellSections, ExportGridTargetsFolderAndBrowse) {
    ExportSettingsValues values;
    values.game_name = " Demo ";
    draw([&] { export_settings_grid(*app, values); });
    click_in("Target");
    frame_with_body();
    click_in(std::string(values.target.label));  // the selected target again
    EXPECT_FALSE(values.settings_changed);
    click_in("Target");
    frame_with_body();
    click_in("Windows x64");
    EXPECT_TRUE(values.settings_changed);
    EXPECT_EQ(values.target.id, "windows-x64");
    EXPECT_FALSE(values.folder_edited);
    host.dialogs->answers.push_back(folder.path() / "games");
    frame_with_body();
    click_in("Browse export");
    EXPECT_EQ(host.dialogs->titles, (std::vector<std::string>{"Export game into"}));
    EXPECT_EQ(values.folder, (folder.path() / "games" / "Demo-windows-x64").string());
    EXPECT_TRUE(values.folder_edited);
}

TEST_F(ShellSections, TypingInTheFolderMarksItEdited) {
    ExportSettingsValues values;
    draw([&] { export_settings_grid(*app, values); });
    click_in("Folder");
    play_in(R"([{"text":"out"}])");
    frame_with_body();
    EXPECT_EQ(values.folder, "out");
    EXPECT_TRUE(values.folder_edited);
    EXPECT_FALSE(values.settings_changed);
}

TEST_F(ShellSections, HeadlessBrowseShowsAnErrorInsteadOfAPicker) {
    app->headless = true;
    std::string location = "somewhere";
    draw([&] { project_location_row(*app, location); });
    click_in("Browse location");
    EXPECT_TRUE(host.dialogs->titles.empty());
    EXPECT_EQ(location, "somewhere");
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().kind, ToastKind::Error);
}

TEST_F(ShellSections, ButtonRowsReportTheirChoice) {
    std::optional<uint8_t> unsaved;
    draw([&] { unsaved_changes_buttons(unsaved); });
    click_in("Discard");
    EXPECT_EQ(unsaved, 1);
    bool ok = false, cancel = false;
    draw([&] { ok_cancel_buttons(ok, cancel); });
    play_in(R"([{"key":"Escape"}])");
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(ok);
    std::optional<bool> revert;
    draw([&] { revert_cancel_buttons(revert); });
    click_in("Revert");
    EXPECT_EQ(revert, true);
    uint8_t backend = 0;
    draw([&] { gameplay_backend_choice(backend); });
    click_in("Rust");
    EXPECT_EQ(backend, 1);
}

TEST_F(ShellSections, LightKindButtonWritesItsKind) {
    std::optional<uint8_t> kind;
    draw([&] { create_kind_menu(kind); });
    frame_with_body();
    EXPECT_FALSE(kind);
    click_in("Spot light");
    EXPECT_EQ(kind, 4);
}

// A create or an edit of the user's is the status bar's newest notice: it never reads "No actions yet"
// after one.
TEST_F(ShellFixture, EditsBecomeTheLastActivity) {
    app->last_activity.reset();
    ASSERT_TRUE(run_named_command(*app, "object.create",
                                  command_testing::parse(R"({"object":{"primitive":"Cube"}})")));
    ASSERT_TRUE(app->last_activity);
    EXPECT_EQ(app->last_activity->text, fmt::format("Scene edited (rev {})", app->revision));
    EXPECT_EQ(app->last_activity->kind, ToastKind::Success);
}

TEST_F(ShellFixture, ToastsAndAgentCallsBecomeTheLastActivity) {
    EXPECT_FALSE(app->last_activity);
    app->report_error("Saving failed");
    ASSERT_TRUE(app->last_activity);
    EXPECT_EQ(app->last_activity->text, "Saving failed");
    EXPECT_EQ(app->last_activity->kind, ToastKind::Error);
    app->set_status_message_with_kind(ToastKind::Success, "Saved main.zerel");
    EXPECT_EQ(app->last_activity->kind, ToastKind::Success);
    // The status bar reads as the toast does: its first line, cut to 140 characters and "…".
    app->set_status_message("\n  Build failed: 2 errors\nerror CS1002: ; expected");
    EXPECT_EQ(app->last_activity->text, "Build failed: 2 errors");
    app->set_status_message(std::string(150, 'x'));
    EXPECT_EQ(app->last_activity->text, std::string(140, 'x') + "\u2026");
    // The toast keeps the whole text for its hover box.
    EXPECT_EQ(app->toasts.back().full, std::string(150, 'x'));
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// Every entry the palette offers and every shortcut the menus and the shortcut overlay show has a row in
// the input table that input_table_test.mjs plays through the running editor: a new entry or shortcut
// without a row fails here.
TEST_F(ShellFixture, InputTableCoversEveryEntry) {
    Result<std::string> text =
        read_file_limited(std::filesystem::path(ZEREL_TEST_DATA) / "input_table.json", 1 << 20);
    ASSERT_TRUE(text.ok());
    Result<JsonValue> table = parse_json_text(*text);
    ASSERT_TRUE(table.ok()) << table.error().message();
    auto text_of = [](const JsonValue& row, std::string_view key) {
        const JsonValue* value = row.as_object().find(key);
        return value ? value->as_string() : std::string();
    };
    const JsonArray& entries = table->as_object().find("entries")->as_array();
    auto has_row = [&](const CommandAction& action) {
        const std::string name = std::string(action.group) + " " + action.label;
        return std::any_of(entries.begin(), entries.end(), [&](const JsonValue& row) {
            if (text_of(row, "entry") == name) return true;
            if (text_of(row, "group") != action.group || !text_of(row, "entry").empty()) return false;
            const std::string label = text_of(row, "label");
            return label.empty() || std::regex_search(action.label, std::regex(label));
        });
    };
    const std::filesystem::path other = project / "Scenes" / "other.zerel";
    ASSERT_TRUE(save_scene_file(app->scene, other).ok());
    app->recent_scenes = {other};
    add(PrimitiveKind::Cube, "A");
    for (bool palette : {false, true})
        for (const CommandAction& action : collect_palette_actions(*app, palette))
            EXPECT_TRUE(has_row(action)) << "no row for " << action.group << " " << action.label;

    const JsonArray& shortcuts = table->as_object().find("shortcuts")->as_array();
    for (const ShortcutRow& row : shortcut_rows(collect_palette_actions(*app, false))) {
        const bool listed = std::any_of(shortcuts.begin(), shortcuts.end(), [&](const JsonValue& shortcut) {
            return text_of(shortcut, "shortcut") == row.keys;
        });
        EXPECT_TRUE(listed) << "no row for the shortcut " << row.keys << " (" << row.description << ")";
    }
}

}  // namespace
}  // namespace zerel::editor
