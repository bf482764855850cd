// The editor at its smallest window size (1000 × 680) and a smaller headless
// display, through the whole UI pass: the top bar's right-hand group stays on
// screen and takes clicks, the viewport header's rows do not run under its
// menus, the status bar's texts do not overlap, the project panel's controls
// stay whole and the Scenes list keeps its marker beside the names. Each size
// is kept as a screenshot.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "editor/tests/ui_raster.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/viewport/viewport_paint.h"

namespace zerel::editor {
namespace {

class SmallWindow : public ShellInput {
protected:
    void resize(float width, float height) {
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
        frame();
        frame();
    }
    ImRect rect(const std::string& label) {
        std::optional<ImRect> found = harness.find(label);
        EXPECT_TRUE(found) << label << " was not drawn";
        return found.value_or(ImRect());
    }
    void expect_apart(const std::vector<std::string>& labels) {
        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(rect(labels[i]).Overlaps(rect(labels[j]))) << labels[i] << " / " << labels[j];
    }
    void expect_on_screen(const std::string& label) {
        const ImRect r = rect(label);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        EXPECT_TRUE(r.Min.x >= 0 && r.Max.x <= display.x && r.Min.y >= 0 && r.Max.y <= display.y) << label;
    }
};

TEST_F(SmallWindow, TopBarRightGroupStaysOnScreenAndTakesClicks) {
    // Playing adds Pause and Step, the widest the bar gets.
    for (bool playing : {false, true}) {
        app->playing = playing;
        resize(1000.0f, 680.0f);
        expect_on_screen("Help");
        expect_on_screen("Settings");
        expect_apart({"Help", "Settings", playing ? "Stop" : "Play"});
    }
    app->playing = false;
    frame();
    EXPECT_TRUE(keep_ui_screenshot("small-window.png"));
    click("Settings");
    EXPECT_TRUE(app->preferences_open);
    click("Settings");
    EXPECT_FALSE(app->preferences_open);
    click("Help");
    frame();
    EXPECT_TRUE(harness.find("Features")) << "the Help menu opened";
    EXPECT_TRUE(keep_ui_screenshot("small-window-help.png"));
}

TEST_F(SmallWindow, ViewportHeaderRowsStayClearOfItsMenus) {
    app->render_settings.mode = "PathTrace";
    app->accumulated_samples = 1024;
    resize(1000.0f, 680.0f);
    for (const char* menu : {"Frame [F]", "View", "Render"}) {
        expect_on_screen(menu);
        for (const char* item :
             {"Raster", "Path trace", "1024 spp", "Move", "Rotate", "Scale", "World", "Snap"})
            EXPECT_FALSE(rect(menu).Overlaps(rect(item))) << menu << " / " << item;
    }
    click("Snap");
    frame();
    EXPECT_TRUE(harness.find("Move") && ImGui::IsPopupOpen("##snap_menu", ImGuiPopupFlags_AnyPopupId))
        << "a wrapped control still takes its click";
}

// The viewport's hint line drops whole pieces when the viewport is narrow instead of cutting a word.
TEST_F(SmallWindow, ViewportHintKeepsWholePieces) {
    const std::string hint =
        "RMB look + WASD fly  ·  Alt+LMB orbit  ·  MMB pan  ·  Scroll zoom  ·  W / E / R move / rotate / "
        "scale  ·  Ctrl snap  ·  F frame";
    resize(1000.0f, 680.0f);
    ImGuiWindow* viewport = ImGui::FindWindowByName("##viewport");
    ASSERT_TRUE(viewport);
    const float room = viewport->Size.x - 28.0f;
    const std::string shown = fitting_hint(hint, room);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(hint.starts_with(shown));
    EXPECT_TRUE(shown == hint || hint.substr(shown.size()).starts_with("  ·  ")) << shown;
    EXPECT_LE(ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, shown.c_str()).x, room);
    struct Case {
        float width;
        const char* shown;
    };
    const Case cases[] = {
        {5000.0f, hint.c_str()},
        {ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, "RMB look + WASD fly  ·  Alt+LMB").x,
         "RMB look + WASD fly"},
        {30.0f, nullptr}};
    for (const Case& c : cases) {
        const std::string fitted = fitting_hint(hint, c.width);
        if (c.shown)
            EXPECT_EQ(fitted, c.shown);
        else
            EXPECT_TRUE(fitted.empty() || fitted.ends_with("…")) << fitted;
    }
    ImRect crop(ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - 60.0f),
                ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    EXPECT_TRUE(keep_ui_screenshot("small-window-viewport-hint.png", &crop));
}

TEST_F(SmallWindow, StatusBarTextsDoNotOverlap) {
    const uint32_t id = add(PrimitiveKind::Cube, "A cube with a name long enough to need the room of two");
    app->selection = {id};
    app->set_status_message_with_kind(
        ToastKind::Error,
        "Import /home/user/Downloads/a rather long folder name/tree.glb: the file is not valid");
    const std::vector<std::string> segments = {"status activity", "status selection", "status save",
                                               "status fps", "status renderer"};
    for (const ImVec2 size : {ImVec2(1000.0f, 680.0f), ImVec2(640.0f, 480.0f)}) {
        resize(size.x, size.y);
        expect_apart(segments);
        expect_on_screen("status renderer");
    }
    ImGuiWindow* bar = ImGui::FindWindowByName("##status_bar");
    ASSERT_TRUE(bar);
    const ImRect crop(bar->Pos, ImVec2(bar->Pos.x + bar->Size.x, bar->Pos.y + bar->Size.y));
    EXPECT_TRUE(keep_ui_screenshot("status-bar-640.png", &crop));
}

TEST_F(SmallWindow, ProjectPanelKeepsItsControlsWhole) {
    resize(1000.0f, 680.0f);
    ImGuiWindow* dock = ImGui::FindWindowByName("##bottom_dock");
    ASSERT_TRUE(dock);
    const ImRect button = rect("New particle effect");
    EXPECT_LE(button.Max.x, dock->Pos.x + dock->Size.x) << "cut off at the dock's edge";
    click("New particle effect");
    EXPECT_TRUE(app->effect_editor.open);
    app->effect_editor.open = false;

    // The Scenes list: the start marker sits beside the scene names, not a third of the row away.
    app->project_panel.project_tab = ProjectTab::Scenes;
    frame();
    frame();
    const ImRect marker = rect("start scene marker");
    const ImRect name = rect("main.zerel");
    EXPECT_LT(name.Min.x - marker.Max.x, 24.0f);
    const ImRect crop(dock->Pos, ImVec2(dock->Pos.x + dock->Size.x, dock->Pos.y + dock->Size.y));
    EXPECT_TRUE(keep_ui_screenshot("small-window-scenes.png", &crop));
}

}  // namespace
}  // namespace zerel::editor
