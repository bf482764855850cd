// The top bar: logo and brand, the main menu bar, the play controls, and at
// the right end the Help menu, the window toggles and the scene's name.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "core/scene/project_manifest.h"

namespace zerel::editor {

class EditorApp;
struct EditorUi;

inline constexpr float kTopBarHeight = 62.0f;

// "C#" or "Rust".
const char* backend_label(ScriptBackend backend);
// The scene label of the right-hand group: the name and " •" when unsaved.
std::string scene_label(const EditorApp& app);

// The main menu bar's row; `enabled` is false during play. With `second_row` (a cursor position in
// the bar), a bar too narrow for one row puts the gameplay controls there, under the menus.
void main_menu_bar(EditorApp& app, EditorUi& ui, bool enabled,
                   std::optional<ImVec2> second_row = std::nullopt);
// Lays the bar's content out left to right, centred vertically, in the whole bar.
void top_bar_layout(EditorApp& app, EditorUi& ui);
// The bar, docked to the top of the work area; returns its height.
float show_top_bar(EditorApp& app, EditorUi& ui);

}  // namespace zerel::editor
