// The editor's theme in the toolkit's colour table.
#include "editor/ui/theme_style.h"

#include <imgui.h>

#include <algorithm>

namespace zerel::editor {

ImVec4 theme_colour(Rgba rgba) {
    // Premultiplied components back to straight ones, as the toolkit blends.
    const float alpha = rgba.a / 255.0f;
    auto straight = [&](uint8_t c) { return alpha > 0.0f ? std::min(c / 255.0f / alpha, 1.0f) : 0.0f; };
    return ImVec4(straight(rgba.r), straight(rgba.g), straight(rgba.b), alpha);
}

void install_editor_theme(const EditorTheme& theme) {
    ImVec4* colours = ImGui::GetStyle().Colors;
    colours[ImGuiCol_Text] = theme_colour(theme.text);
    colours[ImGuiCol_WindowBg] = theme_colour(theme.panel_fill);
    colours[ImGuiCol_PopupBg] = theme_colour(theme.window_fill);
    colours[ImGuiCol_Border] = theme_colour(theme.noninteractive_outline.colour);
    colours[ImGuiCol_TextSelectedBg] = theme_colour(theme.selection_fill);
}

}  // namespace zerel::editor
