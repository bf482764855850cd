// The start-up screen: the shell's layout at its start-up sizes, without content.
#include "editor/ui/shell/startup_screen.h"

#include <imgui.h>

#include "editor/ui/inspector/inspector_panel.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/shell/status_bar.h"
#include "editor/ui/shell/top_bar.h"
#include "editor/ui/theme_style.h"
#include "editor/ui/ui_pass.h"

namespace zerel::editor {

namespace {

ImU32 colour(Rgba rgba) { return ImGui::ColorConvertFloat4ToU32(theme_colour(rgba)); }

}  // namespace

// Everything is painted straight into the background draw list, so no window or item is created,
// but a toolkit frame must have begun because the viewport, list and font are read from it. Later
// shapes cover earlier ones, so the order of the calls matters.
void draw_startup_screen(const EditorTheme& theme, bool panels) {
    const ImGuiViewport* display = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ImVec2 min = display->Pos;
    const ImVec2 max(display->Pos.x + display->Size.x, display->Pos.y + display->Size.y);
    ImFont* font = ImGui::GetFont();
    const ImU32 text = colour(theme.text);
    const ImU32 viewport_fill = IM_COL32(17, 19, 25, 255);
    const char* starting = "Starting\u2026";
    // Measured once, before the branch, because both layouts centre this text.
    const ImVec2 size = font->CalcTextSizeA(theme.heading_size, FLT_MAX, 0.0f, starting);
    if (!panels) {  // a player's window is all viewport
        list->AddRectFilled(min, max, viewport_fill);
        list->AddText(font, theme.heading_size,
                      ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2), text, starting);
        return;
    }
    const float top = min.y + kTopBarHeight, bottom = max.y - kStatusBarHeight;
    const float left = min.x + kSidePanelWidth, right = max.x - kInspectorWidth;
    // The dock's height is taken up from the top edge of the status bar, not from the bottom of
    // the display.
    const float dock = bottom - kDockDefaultHeight;
    const ImU32 outline = colour(theme.noninteractive_outline.colour);

    // The window colour covers everything first and shows through wherever nothing is painted over
    // it: the side panels and the dock.
    list->AddRectFilled(min, max, colour(theme.window_fill));
    list->AddRectFilled(min, ImVec2(max.x, top), colour(theme.panel_fill));
    list->AddRectFilled(ImVec2(min.x, bottom), max, colour(theme.panel_fill));
    list->AddRectFilled(ImVec2(left, top), ImVec2(right, dock), viewport_fill);
    // The upright lines stop at the bars, while the lines along the bars span the full width.
    for (float x : {left, right}) list->AddLine(ImVec2(x, top), ImVec2(x, bottom), outline);
    for (float y : {top, bottom}) list->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), outline);
    list->AddLine(ImVec2(left, dock), ImVec2(right, dock), outline);

    list->AddText(font, theme.heading_size,
                  ImVec2(min.x + 16.0f, min.y + (kTopBarHeight - theme.heading_size) / 2), text, "ZEREL");
    // Centred on the viewport area rather than the display: between side edges at 200 and 1000, a
    // text 100 wide starts at 550.
    list->AddText(font, theme.heading_size, ImVec2((left + right - size.x) / 2, (top + dock - size.y) / 2),
                  text, starting);
}

}  // namespace zerel::editor
