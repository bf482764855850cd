// The editor's theme in the toolkit's colour table.
#include "editor/ui/theme_style.h"

#include <imgui.h>

#include <algorithm>

namespace zerel::editor {

namespace {

ImVec4 colour(Rgba rgba) {
    // Premultiplied components back to straight ones, as the toolkit blends.
    const float alpha = rgba.a / 255.0f;
    auto straight = [&](uint8_t c) { return alpha > 0.0f ? std::min(c / 255.0f / alpha, 1.0f) : 0.0f; };
    return ImVec4(straight(rgba.r), straight(rgba.g), straight(rgba.b), alpha);
}

}  // namespace

void install_editor_theme(const EditorTheme& theme) {
    ImVec4* colours = ImGui::GetStyle().Colors;
    colours[ImGuiCol_Text] = colour(theme.text);
    colours[ImGuiCol_WindowBg] = colour(theme.panel_fill);
    colours[ImGuiCol_PopupBg] = colour(theme.window_fill);
    colours[ImGuiCol_Border] = colour(theme.noninteractive_outline.colour);
    colours[ImGuiCol_TextSelectedBg] = colour(theme.selection_fill);
}

}  // namespace zerel::editor
