// The bottom dock in the UI pass: clicks on its tab labels through "ui.input"
// switch the views, its small texts keep their sizes, and the real editor
// window under a virtual display shows each tab (kept as artifacts).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <map>

#include "core/tests/editor_caches.h"
#include "core/fs/atomic_write.h"
#include "core/image/image.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/xvfb_screen.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/project/panel_actions.h"
#include "editor/ui/project/panel_style.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/ui_state.h"
#include "script/build_messages.h"
#include "ui_raster.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file_atomically(path, bytes, kSharedTempName).ok());
}

std::string gradient_png(uint32_t width, uint32_t height) {
    Image image{width, height, PixelFormat::R8G8B8A8, std::vector<uint8_t>(size_t(width) * height * 4, 255)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = 160;
        }
    return *encode_png(image);
}

class ProjectDock : public AppFixture {
protected:
    void SetUp() override {
        Scene scene;
        scene.name = "Level";
        save_scene(project / "Scenes" / "level.zerel", scene);
        save_scene(project / "Scenes" / "arena.zerel", scene);
        write(project / "Assets" / "Textures" / "bricks.png", gradient_png(64, 32));
        write(project / "Assets" / "Textures" / "sky.png", gradient_png(40, 40));
        write(project / "Assets" / "Models" / "crate.zerelasset", "not read");
        write(project / "Assets" / "Audio" / "beep.wav", "not read");
        write(project / "Effects" / "fire.zerelfx", "{}");
        write(project / "Scripts" / "Player.cs",
              "// The player.\npublic class Player {\n    void Tick(float dt) { speed = 1.5f; }\n}\n");
        write(project / "Tools" / "bake.py", "print('x')\n");
    }

    // Where the tab labels lie in a 1500 × 940 window, from the real layout.
    std::vector<std::pair<std::string, ImVec2>> tab_centres(EditorApp& app) {
        UiHarness harness;
        EditorUi ui;
        for (int i = 0; i < 3; ++i) harness.frame([&](FrameInput& input) { ui_pass(app, ui, input, {}); });
        std::vector<std::pair<std::string, ImVec2>> centres;
        harness.frame([&](FrameInput& input) {
            ui_pass(app, ui, input, {});
            ImGuiWindow* dock = ImGui::FindWindowByName("##bottom_dock");
            if (!dock) return;
            const ImGuiStyle& style = ImGui::GetStyle();
            const std::string labels[] = {
                fmt::format(
                    "Assets {}",
                    filter_asset_tree(app.project_tree.folder_tree, AssetFilter::All, "", false).size()),
                fmt::format("Scenes {}", app.project_tree.scene_files.size()),
                fmt::format("Scripts {}", app.project_tree.script_files.size()), "Console", "Script editor"};
            float x = dock->DC.CursorStartPos.x;
            const float y = dock->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2;
            for (int i = 0; i < 5; ++i) {
                if (i == 3) x += 1.0f + style.ItemSpacing.x;  // the separator
                const float width = ImGui::CalcTextSize(labels[i].c_str()).x;
                centres.push_back({labels[i], ImVec2(x + width / 2, y)});
                x += width + style.ItemSpacing.x;
            }
        });
        return centres;
    }
};

// Finds the first script entry of the Scripts view by clicking down the
// list's left column until the script opens.
std::optional<ImVec2> script_entry(EditorApp& app, ImVec2 first_tab) {
    UiHarness harness;
    EditorUi ui;
    auto body = [&](FrameInput& input) {
        ui.injected_pass = harness.injected;
        ui_pass(app, ui, input, {});
    };
    for (float y = first_tab.y + 10.0f; y < first_tab.y + 200.0f; y += 4.0f) {
        app.bottom_tab = kAssetsTab;
        app.project_panel.project_tab = ProjectTab::Scripts;
        harness.frame(body);
        const ImVec2 at(first_tab.x, y);
        if (!harness.send(fmt::format(R"({{"events":[{{"click":[{},{}]}}]}})", at.x, at.y)).ok())
            return std::nullopt;
        harness.run_until_answered(body);
        harness.frame(body);
        if (app.script_path) return at;
    }
    return std::nullopt;
}

TEST_F(ProjectDock, TabLabelsSwitchTheViews) {
    std::unique_ptr<EditorApp> app = make_app(project / "Scenes" / "level.zerel");
    ASSERT_TRUE(app);
    scan_project_tree(*app);
    std::vector<std::pair<std::string, ImVec2>> centres = tab_centres(*app);
    ASSERT_EQ(centres.size(), 5u);
    EXPECT_EQ(centres[0].first, "Assets 5");  // Tools/ and files in the root are not counted
    EXPECT_EQ(centres[1].first, "Scenes 2");

    UiHarness harness;
    EditorUi ui;
    auto body = [&](FrameInput& input) {
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, {});
    };
    struct Step {
        int label;
        uint8_t bottom;
        ProjectTab view;
    };
    const Step steps[] = {{1, kAssetsTab, ProjectTab::Scenes},
                          {2, kAssetsTab, ProjectTab::Scripts},
                          {3, kConsoleTab, ProjectTab::Scripts},
                          {4, kScriptEditorTab, ProjectTab::Scripts},
                          {0, kAssetsTab, ProjectTab::Assets}};
    harness.frame(body);
    for (const Step& step : steps) {
        const ImVec2 c = centres[step.label].second;
        ASSERT_TRUE(harness.send(fmt::format(R"({{"events":[{{"click":[{},{}]}}]}})", c.x, c.y)).ok());
        harness.run_until_answered(body);
        for (int i = 0; i < 3; ++i) harness.frame(body);
        EXPECT_EQ(app->bottom_tab, step.bottom) << centres[step.label].first;
        EXPECT_EQ(app->project_panel.project_tab, step.view) << centres[step.label].first;
    }
    EXPECT_TRUE(ui.asset_panel_rect.has_value());
    // A click on a script entry opens it in the Script editor tab.
    std::optional<ImVec2> entry = script_entry(*app, centres[0].second);
    ASSERT_TRUE(entry);
    EXPECT_EQ(app->bottom_tab, kScriptEditorTab);
    EXPECT_EQ(fs::path(*app->script_path).filename(), "Player.cs");
}

TEST_F(ProjectDock, EachTabInTheWindow) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1 && "
               "command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb, xwininfo and xdotool are not installed";
    std::vector<std::pair<std::string, ImVec2>> centres;
    std::optional<ImVec2> entry;
    {
        std::unique_ptr<EditorApp> app = make_app(project / "Scenes" / "level.zerel");
        ASSERT_TRUE(app);
        scan_project_tree(*app);
        centres = tab_centres(*app);
        ASSERT_EQ(centres.size(), 5u);
        entry = script_entry(*app, centres[0].second);
        ASSERT_TRUE(entry);
    }
    const fs::path framebuffer = folder.path() / "fb";
    fs::create_directories(framebuffer);
    const std::string editor = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    const char* names[] = {"assets", "scenes", "console", "scripts", "script-editor"};
    // Assets, Scenes, Console, Scripts, then a click on the script opens the Script editor.
    const ImVec2 clicks[] = {centres[0].second, centres[1].second, centres[3].second, centres[2].second,
                             *entry};
    std::string script = private_pipeline_cache_words(folder.path()) + "XDG_CONFIG_HOME='" +
                         (folder.path() / "config").string() + "' '" + editor +
                         "' --project '" + project.string() +
                         "' --scene Scenes/level.zerel --no-mcp & pid=$!\n" + wait_for_editor_window() +
                         "wid=$(xdotool search --name 'ZEREL game engine' | head -1)\n" +
                         wait_for_rendered_frame(framebuffer / "Xvfb_screen0");
    // Each tab's screen is taken once it differs from the one before and has settled (thumbnails load).
    auto shot = [&](int i) { return folder.path() / (std::string(names[i]) + ".xwd"); };
    for (int i = 0; i < 5; ++i) {
        const ImVec2 c = clicks[i];
        script += fmt::format("xdotool mousemove --window $wid {} {} click 1\n", int(c.x), int(c.y));
        script +=
            wait_for_settled_screen(framebuffer / "Xvfb_screen0",
                                    i == 0 ? std::vector<fs::path>{} : std::vector<fs::path>{shot(i - 1)});
        script += "cp '" + (framebuffer / "Xvfb_screen0").string() + "' '" + shot(i).string() + "'\n";
    }
    script += "kill -TERM $pid; wait $pid; echo exit=$?\n";
    write(folder.path() / "run.sh", script);
    const std::string output = run_shell(virtual_display_command(framebuffer, folder.path() / "run.sh"));
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    const fs::path artifacts = fs::path(ZEREL_BINARY_DIR) / "test-artifacts";
    fs::create_directories(artifacts);
    std::vector<size_t> dock_hashes;
    for (const char* name : names) {
        std::optional<Image> screen = read_xvfb_screen(folder.path() / (std::string(name) + ".xwd"));
        ASSERT_TRUE(screen) << name << "\n" << output;
        // The dock: the lower part of the centred window, right of the hierarchy.
        const uint32_t left = (screen->width - 1500) / 2 + 240, top = (screen->height - 940) / 2 + 600;
        size_t bright = 0, hash = 0;
        for (uint32_t y = top; y < top + 300; ++y)
            for (uint32_t x = left; x < left + 1200; ++x) {
                const uint8_t* p = &screen->pixels[(size_t(y) * screen->width + x) * 4];
                bright += p[0] > 150 && p[1] > 150 && p[2] > 150;
                hash = hash * 31 + p[0] + p[1] * 7 + p[2] * 13;
            }
        EXPECT_GT(bright, 200u) << name;
        dock_hashes.push_back(hash);
        // The Assets tab shows the two texture thumbnails: gradients whose blue is 160 throughout.
        if (std::string(name) == "assets") {
            size_t thumbnail = 0;
            for (uint32_t y = top; y < top + 300; ++y)
                for (uint32_t x = left; x < left + 1200; ++x) {
                    const uint8_t* p = &screen->pixels[(size_t(y) * screen->width + x) * 4];
                    thumbnail += std::abs(int(p[2]) - 160) <= 2 && std::abs(int(p[0]) - int(p[1])) > 40;
                }
            EXPECT_GT(thumbnail, 1000u);
        }
        Result<std::string> png = encode_png(*screen);
        ASSERT_TRUE(png.ok());
        EXPECT_TRUE(write_file_atomically(artifacts / (std::string("project-panel-") + name + ".png"), *png,
                                          kSharedTempName)
                        .ok());
    }
    // Every tab draws a different dock.
    for (size_t i = 0; i < dock_hashes.size(); ++i)
        for (size_t j = i + 1; j < dock_hashes.size(); ++j)
            EXPECT_NE(dock_hashes[i], dock_hashes[j]) << names[i] << names[j];
}

// The panel's small texts in the UI pass, the faces of the Script editor and
// of other folders, the empty-folder hint and the folder panel's width.
class ProjectDockText : public ProjectDock {
protected:
    void SetUp() override {
        ProjectDock::SetUp();
        drawn.clear();
        set_item_noter(note);
    }
    void TearDown() override { set_item_noter(nullptr); }

    // The editor on the fixture's project, its tree scanned.
    void open() {
        app = make_app(project / "Scenes" / "level.zerel");
        ASSERT_TRUE(app);
        scan_project_tree(*app);
    }
    void body(FrameInput& input) {
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, {});
    }
    void pass(int count = 1) {
        for (int i = 0; i < count; ++i) harness.frame([this](FrameInput& input) { body(input); });
    }
    void play(const std::string& events) {
        ASSERT_TRUE(harness.send(R"({"events":)" + events + "}").ok());
        harness.run_until_answered([this](FrameInput& input) { body(input); });
    }

    static inline std::map<std::string, ImRect> drawn;
    static void note(std::string_view label) {
        drawn.insert_or_assign(std::string(label), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
    std::unique_ptr<EditorApp> app;
    UiHarness harness;
    EditorUi ui;
};

// Console entries, build messages, the Scenes hint, the script group headings,
// The reason an asset cannot be deleted now is drawn in the bold face, in the error colour.
TEST_F(ProjectDockText, DeleteBlockerIsStrong) {
    open();
    static constexpr std::string_view kBlocker = "This is the open scene; open another scene first.";
    static const ImFont* font_of_blocker = nullptr;
    set_item_noter([](std::string_view label) {
        if (label == kBlocker) font_of_blocker = ImGui::GetFont();
    });
    app->project_panel.pending_delete =
        DeleteConfirmation{"Scenes/level.zerel", {}, std::nullopt, std::string(kBlocker)};
    pass(2);
    ASSERT_NE(font_of_blocker, nullptr) << "no blocker line drawn";
    EXPECT_EQ(font_of_blocker, text_face(TextFace::Bold));
    EXPECT_NE(text_face(TextFace::Bold), text_face(TextFace::Regular)) << "the bold face is not loaded";
}

// the Assets info line and the delete dialog's bundle list are 11-point text,
// the hidden-folders note 10.
TEST_F(ProjectDockText, SmallTextsHaveTheirSizes) {
    open();
    const fs::path player = project / "Scripts" / "Player.cs";
    app->push_notification("Saved level", false);
    app->push_notification("Player.cs(2): error", true, SourceLocation{player, 2});
    open_script_in_editor(*app, player, std::nullopt);
    const BuildMessage message{"Scripts/Player.cs", "missing semicolon", 2, 5, true, player};
    app->build_messages = {message};
    app->project_panel.pending_delete = DeleteConfirmation{
        "Assets/Models/crate.zerelasset",
        {},
        ImportBundle{"Assets/Models", {"Assets/Models/crate.zerelasset", "Assets/Models/wood.png"}},
        {}};
    auto show = [&](uint8_t tab, ProjectTab view) {
        app->bottom_tab = tab;
        app->project_panel.project_tab = view;
        pass(2);
    };
    show(kConsoleTab, ProjectTab::Assets);
    show(kAssetsTab, ProjectTab::Assets);
    app->project_panel.pending_delete.reset();
    show(kAssetsTab, ProjectTab::Scenes);
    show(kAssetsTab, ProjectTab::Scripts);
    show(kScriptEditorTab, ProjectTab::Assets);
    ASSERT_TRUE(drawn.contains("build messages"));
    const ImVec2 at = drawn["build messages"].GetCenter();
    play(fmt::format(R"([{{"click":[{},{}]}},{{"wait":2}}])", at.x, at.y));

    // A clickable line's rectangle also holds the item spacing around it.
    const float clickable = ImGui::GetStyle().ItemSpacing.y;
    const struct {
        std::string label;
        float height;
    } cases[] = {
        {"Saved level", 11.0f},
        {"Player.cs(2): error", 11.0f + clickable},
        {"2 files:", 11.0f},
        {"crate.zerelasset", 11.0f},
        {"1 other folder hidden", 10.0f},
        {"assets info line", 11.0f},
        {"start scene hint", 11.0f},
        {"C# \u00b7 Scripts/", 11.0f},
        {format_build_message(message), 11.0f + clickable},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(drawn.contains(c.label)) << c.label;
        EXPECT_NEAR(drawn[c.label].GetHeight(), c.height, 0.5f) << c.label;
    }
}

// The Script editor draws the code and its gutter in the monospace face and
// comments in its oblique form.
TEST_F(ProjectDockText, CodeViewUsesTheMonospaceFace) {
    open();
    open_script_in_editor(*app, project / "Scripts" / "Player.cs", std::nullopt);
    app->bottom_tab = kScriptEditorTab;
    pass(2);
    ImFont* regular = text_face(TextFace::Monospace);
    ImFont* oblique = text_face(TextFace::MonospaceOblique);
    ASSERT_NE(regular, ImGui::GetIO().Fonts->Fonts[0]) << "DejaVu Sans Mono is not installed";
    ASSERT_NE(oblique, regular) << "DejaVu Sans Mono Oblique is not installed";
    EXPECT_TRUE(drawn_in(regular, 'P')) << "public class Player";
    EXPECT_TRUE(drawn_in(regular, '4')) << "the gutter's numbers";
    EXPECT_TRUE(drawn_in(oblique, '/')) << "// The player.";
    EXPECT_FALSE(drawn_in(regular, '/'));
}

// Ctrl+G opens the go-to-line field while the script's text area still holds the keyboard, also in the
// frame after the dock left the Script editor tab late in a pass (a Console error, a palette action).
TEST_F(ProjectDockText, CtrlGFollowsTheFocusedScriptTextArea) {
    open();
    open_script_in_editor(*app, project / "Scripts" / "Player.cs", std::nullopt);
    app->bottom_tab = kScriptEditorTab;
    pass(2);
    ASSERT_TRUE(drawn.contains("script code"));
    const ImVec2 at = drawn["script code"].GetCenter();
    play(fmt::format(R"([{{"click":[{},{}]}},{{"wait":2}}])", at.x, at.y));
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the text area holds the keyboard";
    harness.frame([this](FrameInput& input) {
        body(input);
        app->bottom_tab = kConsoleTab;
    });
    play(R"([{"key":"G","modifiers":["ctrl"]}])");
    EXPECT_EQ(app->bottom_tab, kScriptEditorTab);
    EXPECT_EQ(ui.goto_line_prompt, std::optional<std::string>(""));
}


// A message line's tint and the gutter's grey are given premultiplied: over the editor's background the
// tint adds (38, 21, 23) to 215/255 of what lies under it, and the gutter's numbers are drawn in
// (134, 141, 158) at alpha 179.
TEST_F(ProjectDockText, MessageLineTintAndGutterAreUnpremultiplied) {
    open();
    const fs::path player = project / "Scripts" / "Player.cs";
    open_script_in_editor(*app, player, std::nullopt);
    app->build_messages = {BuildMessage{"Scripts/Player.cs", "missing semicolon", 2, 5, true, player}};
    app->bottom_tab = kScriptEditorTab;
    pass(2);
    ASSERT_TRUE(drawn.contains("script code"));
    const ImRect code = drawn["script code"];
    ImGui::Render();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const Image picture =
        rasterize_draw_data(*ImGui::GetDrawData(), uint32_t(display.x), uint32_t(display.y));
    const float line = ImGui::GetFontSize(), top = code.Min.y + ImGui::GetStyle().FramePadding.y;
    auto pixel = [&](float y) {
        const uint8_t* p = &picture.pixels[(size_t(y) * picture.width + size_t(code.Max.x - 12.0f)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> plain = pixel(top + 0.5f * line), tinted = pixel(top + 1.5f * line);
    const int premultiplied[3] = {38, 21, 23};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(tinted[c], plain[c] * 215 / 255 + premultiplied[c], 2) << c;

    const std::vector<ImU32> gutter =
        text_colours_in(ImRect(code.Min.x - 40.0f, code.Min.y, code.Min.x, code.Max.y));
    ASSERT_FALSE(gutter.empty());
    for (ImU32 colour : gutter) EXPECT_EQ(colour, IM_COL32(134, 141, 158, 179));
}

// Opening the build-message list keeps its small text inside it: the dock's own text is as large
// afterwards as before.
TEST_F(ProjectDockText, BuildMessageListLeavesTheDockTextSize) {
    open();
    const fs::path player = project / "Scripts" / "Player.cs";
    open_script_in_editor(*app, player, std::nullopt);
    app->build_messages = {BuildMessage{"Scripts/Player.cs", "missing semicolon", 2, 5, true, player}};
    app->bottom_tab = kScriptEditorTab;
    pass(4);
    ASSERT_TRUE(drawn.contains("build messages"));
    const ImRect before = drawn["build messages"];
    play(fmt::format(R"([{{"click":[{},{}]}},{{"wait":3}}])", before.GetCenter().x, before.GetCenter().y));
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1) << "the list is open";
    play(R"([{"key":"Escape"},{"wait":2}])");
    pass(2);
    EXPECT_NEAR(drawn["build messages"].GetHeight(), before.GetHeight(), 0.01f);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##bottom_dock")->FontWindowScale, 1.0f);
}

// The search's clear button draws a glyph the font holds, not the missing-glyph box.
TEST_F(ProjectDockText, ClearSearchButtonHasItsGlyph) {
    open();
    app->bottom_tab = kAssetsTab;
    app->project_panel.project_tab = ProjectTab::Assets;
    app->asset_browser.search_text = "sky";
    pass(2);
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_TRUE(drawn_in(font, 0x00D7));
    EXPECT_FALSE(drawn_in(font, font->FallbackChar));
}

// New scene and Save scene as: the typed name shows in its field and the template drop-down is wide
// enough for its longest choice.
TEST_F(ProjectDockText, SceneWindowFieldsShowTheirValues) {
    open();
    for (bool save_as : {false, true}) {
        drawn.clear();
        app->project_panel.scene_file_dialog = SceneFileDialog{"", save_as, true, 0};
        pass(2);
        play(R"([{"text":"Courtyard 2"},{"wait":2}])");
        ASSERT_TRUE(app->project_panel.scene_file_dialog) << save_as;
        EXPECT_EQ(app->project_panel.scene_file_dialog->name, "Courtyard 2") << save_as;
        ASSERT_TRUE(drawn.contains("scene name")) << save_as;
        const ImRect name = drawn["scene name"];
        EXPECT_GT(name.GetWidth(),
                  ImGui::CalcTextSize("Courtyard 2").x + 2 * ImGui::GetStyle().FramePadding.x)
            << save_as;
        EXPECT_GE(text_colours_in(name).size(), 4 * std::string("Courtyard2").size())
            << "the typed text shows";
        EXPECT_EQ(drawn.contains("scene template"), !save_as);
        if (!save_as) {
            EXPECT_GT(drawn["scene template"].GetWidth(),
                      ImGui::CalcTextSize("First-person courtyard").x + ImGui::GetFrameHeight());
        }
        if (ImGuiWindow* window = ImGui::FindWindowByName(save_as ? "Save scene as" : "New scene")) {
            const ImRect rect = window->Rect();
            EXPECT_TRUE(keep_ui_screenshot(save_as ? "save-scene-as.png" : "new-scene.png", &rect));
        }
        app->project_panel.scene_file_dialog.reset();
        pass(1);
    }
}

// A folder whose name ends in ".zerel" is no scene.
TEST_F(ProjectDockText, FolderNamedLikeASceneIsNotListed) {
    fs::create_directories(project / "Scenes" / "ghost.zerel");
    open();
    app->bottom_tab = kAssetsTab;
    app->project_panel.project_tab = ProjectTab::Scenes;
    pass(2);
    EXPECT_TRUE(drawn.contains("level.zerel"));
    EXPECT_FALSE(drawn.contains("ghost.zerel"));
    EXPECT_EQ(app->project_tree.scene_files.size(), 2u);
}

// With "Other folders" on, a folder the editor does not read ("Tools") is
// listed in the oblique face; read folders stay upright.
TEST_F(ProjectDockText, OtherFoldersAreSetInItalics) {
    open();
    app->asset_browser.show_other_folders = true;
    pass(2);
    ASSERT_NE(text_face(TextFace::Oblique), ImGui::GetIO().Fonts->Fonts[0])
        << "DejaVu Sans Oblique is not installed";
    EXPECT_TRUE(drawn_in(text_face(TextFace::Oblique), 'T')) << "Tools";
    EXPECT_FALSE(drawn_in(text_face(TextFace::Oblique), 'A')) << "Assets";
}

// An empty folder's grid says so in the muted hint colour.
TEST_F(ProjectDockText, EmptyFolderHintIsMuted) {
    fs::create_directories(project / "Assets" / "Empty");
    open();
    app->project_tree.selected_folder = "Assets/Empty";
    pass(2);
    ASSERT_TRUE(drawn.contains("empty grid"));
    const std::vector<ImU32> colours = text_colours_in(drawn["empty grid"]);
    ASSERT_FALSE(colours.empty());
    for (ImU32 colour : colours) EXPECT_EQ(colour, ImGui::GetColorU32(kMutedColour));
}

// Dragging the folder panel's edge far out or in stops at 360 and 130 points.
TEST_F(ProjectDockText, FolderPanelWidthStaysInItsRange) {
    open();
    pass(2);
    ASSERT_TRUE(drawn.contains("asset folders"));
    EXPECT_NEAR(drawn["asset folders"].GetWidth(), 200.0f, 1.0f) << "the default width";
    for (const auto& [shift, limit] : {std::pair{400.0f, 360.0f}, std::pair{-400.0f, 130.0f}}) {
        const ImRect panel = drawn["asset folders"];
        // The column's edge lies one cell padding right of its content.
        const ImVec2 edge(panel.Max.x + ImGui::GetStyle().CellPadding.x, panel.GetCenter().y);
        play(fmt::format(R"([{{"drag":[[{},{}],[{},{}]]}},{{"wait":2}}])", edge.x, edge.y, edge.x + shift,
                         edge.y));
        pass();
        EXPECT_NEAR(drawn["asset folders"].GetWidth(), limit, 1.0f) << shift;
    }
}

}  // namespace
}  // namespace zerel::editor
