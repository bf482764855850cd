// The editor at its smallest window size (1000 × 680) and a smaller headless
// display, through the whole UI pass: the top bar's right-hand group stays on
// screen and takes clicks, the viewport header's rows do not run under its
// menus, the status bar's texts do not overlap, the project panel's controls
// stay whole and the Scenes list keeps its marker beside the names. Each size
// is kept as a screenshot.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "editor/profiler/frame_record.h"
#include "editor/tests/ui_raster.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/theme_style.h"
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

// The innermost open popup's window.
ImGuiWindow* open_popup() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    return context.OpenPopupStack.empty() ? nullptr : context.OpenPopupStack.back().Window;
}

// The viewport toolbar's popups keep the toolkit's padding around their contents: the Render menu's
// hint and the View menu's Fly speed row stay inside their borders.
TEST_F(SmallWindow, ViewportMenusHoldTheirRows) {
    resize(1000.0f, 680.0f);
    click("Render");
    frame();
    frame();
    ImGuiWindow* render = open_popup();
    ASSERT_TRUE(render);
    const float padding = ImGui::GetStyle().WindowPadding.x;
    EXPECT_GT(render->WindowPadding.x, 0.0f);
    const float hint =
        ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, "Denoising applies to Path trace").x;
    EXPECT_LE(render->DC.CursorStartPos.x + hint, render->Pos.x + render->Size.x - padding)
        << "the hint ends inside the popup's padding";
    EXPECT_TRUE(keep_ui_screenshot("small-window-render-menu.png"));
    click("Render");
    frame();

    click("View");
    frame();
    frame();
    ImGuiWindow* view = open_popup();
    ASSERT_TRUE(view);
    const ImRect field = rect("##fly_speed");
    const ImRect button = rect("Frame all    Home");
    EXPECT_FLOAT_EQ(field.Max.x, button.Max.x) << "the Fly speed row is as wide as the buttons";
    EXPECT_LE(field.Max.x, view->Pos.x + view->Size.x - padding);
    EXPECT_GE(field.GetWidth(), ImGui::CalcTextSize("400.00 m/s").x) << "the largest value fits";
    EXPECT_TRUE(keep_ui_screenshot("small-window-view-menu.png"));
}

// Text pixels (well away from the field's fill) in a column range of a screenshot row band.
size_t light_pixels(const Image& shot, const ImRect& area) {
    size_t count = 0;
    for (uint32_t y = uint32_t(area.Min.y); y < uint32_t(area.Max.y); ++y)
        for (uint32_t x = uint32_t(area.Min.x); x < uint32_t(area.Max.x); ++x) {
            const uint8_t* p = &shot.pixels[(size_t(y) * shot.width + x) * 4];
            count += p[0] > 70 && p[1] > 70 && p[2] > 70;
        }
    return count;
}

// The hierarchy's search hint fits the panel's default width whole; the project panel's info line
// wraps in the narrow dock instead of being cut.
TEST_F(SmallWindow, PanelHintsStayWhole) {
    resize(1000.0f, 680.0f);
    ImGui::Render();
    const Image shot = rasterize_draw_data(*ImGui::GetDrawData(), 1000, 680);
    const ImRect search = rect("hierarchy search");
    const float padding = ImGui::GetStyle().FramePadding.x;
    // The hint's text ends before the field's right padding, and there is text near its end.
    EXPECT_EQ(light_pixels(shot, ImRect(search.Max.x - padding, search.Min.y, search.Max.x, search.Max.y)),
              0u);
    EXPECT_GT(light_pixels(shot, ImRect(search.Max.x - padding - 20.0f, search.Min.y, search.Max.x - padding,
                                        search.Max.y)),
              0u);
    frame();
    const ImRect crop(search.Min.x - 8.0f, search.Min.y - 30.0f, search.Max.x + 8.0f, search.Max.y + 8.0f);
    EXPECT_TRUE(keep_ui_screenshot("small-window-hierarchy-search.png", &crop));

    ImGuiWindow* dock = ImGui::FindWindowByName("##bottom_dock");
    ASSERT_TRUE(dock);
    const ImRect info = rect("assets info line");
    EXPECT_LE(info.Max.x, dock->Pos.x + dock->Size.x - ImGui::GetStyle().WindowPadding.x + 0.5f);
    EXPECT_GT(info.GetHeight(), 11.0f * 1.5f) << "wrapped over more than one 11-point line";
    EXPECT_LE(info.Max.y, dock->Pos.y + dock->Size.y) << "every line of it shown";
    const ImRect dock_crop(dock->Pos, ImVec2(dock->Pos.x + dock->Size.x, dock->Pos.y + dock->Size.y));
    EXPECT_TRUE(keep_ui_screenshot("small-window-project-info.png", &dock_crop));
}

// WCAG's contrast ratio of two sRGB colours.
float contrast(ImVec4 a, ImVec4 b) {
    auto luminance = [](ImVec4 c) {
        auto linear = [](float v) {
            return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        };
        return 0.2126f * linear(c.x) + 0.7152f * linear(c.y) + 0.0722f * linear(c.z);
    };
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// The palette's highlighted rows are filled with the theme's dark fills, on which the dimmed category
// text stays readable; the profiler's stage legend wraps inside its window.
TEST_F(SmallWindow, PaletteRowsAndProfilerLegendStayReadable) {
    resize(1000.0f, 680.0f);
    app->palette_open = true;
    frame();
    frame();
    ImGuiWindow* rows = nullptr;  // a child window: its name starts with its parent's
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->Active && std::string_view(window->Name).find("##palette_rows") != std::string_view::npos)
            rows = window;
    ASSERT_TRUE(rows) << "the palette's list";
    // Hovering the second row: the first is the selected one.
    const ImVec2 second(rows->Pos.x + rows->Size.x / 2.0f,
                        rows->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 1.5f);
    play(fmt::format(R"([{{"move":[{},{}]}}])", second.x, second.y));
    frame();
    ImGui::Render();
    const Image shot = rasterize_draw_data(*ImGui::GetDrawData(), 1000, 680);
    const ImVec4 dimmed = ImGui::ColorConvertU32ToFloat4(kShellGrey);
    for (const auto& [what, fill] : {std::pair("selected", EditorTheme().selection_fill),
                                     std::pair("hovered", EditorTheme().hovered_fill)}) {
        const ImVec4 shown = theme_colour(fill);
        EXPECT_GT(contrast(dimmed, shown), 3.0f) << what;
        size_t filled = 0;
        for (uint32_t x = uint32_t(rows->Pos.x + 150.0f); x < uint32_t(rows->Pos.x + 250.0f); ++x) {
            const float row_y = what == std::string("selected") ? rows->DC.CursorStartPos.y + 4.0f : second.y;
            const uint8_t* p = &shot.pixels[(size_t(row_y) * shot.width + x) * 4];
            filled += p[0] == fill.r && p[1] == fill.g && p[2] == fill.b;
        }
        EXPECT_GT(filled, 50u) << what << " row's fill";
    }
    frame();
    EXPECT_TRUE(keep_ui_screenshot("small-window-palette-hover.png"));
    app->palette_open = false;

    FrameRecord shown;
    shown.id = 1;
    shown.cpu_start = ProfilerInstant(std::chrono::milliseconds(100));
    shown.ready = shown.cpu_start + std::chrono::milliseconds(4);
    app->frame_history->push(shown);
    ui.profiler_open = true;
    frame();
    frame();
    ImGuiWindow* profiler = ImGui::FindWindowByName(display_text("Performance profiler · F8").c_str());
    ASSERT_TRUE(profiler);
    const float right = profiler->Pos.x + profiler->Size.x - ImGui::GetStyle().WindowPadding.x;
    for (size_t k = 0; k < kCpuStageCount; ++k) {
        const std::string name = display_text(cpu_stage_name(static_cast<CpuStage>(k)));
        EXPECT_LE(rect(name).Max.x, right + 0.5f) << name << " runs past the profiler's edge";
    }
    frame();
    EXPECT_TRUE(keep_ui_screenshot("small-window-profiler.png"));
}

// A new effect's editor opens at the right edge, 90 points below the top, beside the middle of the
// viewport where its preview plays, and stays on a small display whole. The window is placed when it
// first shows, so each size is a test.
class EffectEditorPlacement : public SmallWindow {
protected:
    void open_at(ImVec2 size, bool viewport_middle_in_sight) {
        resize(size.x, size.y);
        click("New particle effect");
        frame();
        frame();
        ImGuiWindow* editor = ImGui::FindWindowByName("Particle Effect");
        ASSERT_TRUE(editor);
        const ImGuiViewport* screen = ImGui::GetMainViewport();
        EXPECT_NEAR(editor->Pos.x + editor->Size.x, screen->WorkPos.x + screen->WorkSize.x - 8.0f, 1.0f);
        EXPECT_NEAR(editor->Pos.y, screen->WorkPos.y + 90.0f, 1.0f);
        EXPECT_GE(editor->Pos.x, 0.0f);
        EXPECT_LE(editor->Pos.y + editor->Size.y, size.y);
        EXPECT_FLOAT_EQ(editor->Size.x, 530.0f);
        ASSERT_TRUE(app->viewport_rect);
        // The middle of the viewport and 100 points right of it are left uncovered.
        const float middle = (app->viewport_rect->left + app->viewport_rect->right) / 2.0f;
        EXPECT_EQ(editor->Pos.x >= middle + 100.0f, viewport_middle_in_sight)
            << "viewport " << app->viewport_rect->left << ".." << app->viewport_rect->right
            << ", window from " << editor->Pos.x;
        EXPECT_TRUE(keep_ui_screenshot(fmt::format("effect-editor-{}x{}.png", size.x, size.y)));
    }
};

TEST_F(EffectEditorPlacement, DefaultWindow) { open_at(ImVec2(1500.0f, 940.0f), true); }
TEST_F(EffectEditorPlacement, LaptopWindow) { open_at(ImVec2(1366.0f, 768.0f), true); }
// Too narrow for both: the window keeps its width.
TEST_F(EffectEditorPlacement, SmallestWindow) { open_at(ImVec2(1000.0f, 680.0f), false); }

}  // namespace
}  // namespace zerel::editor
