// The contents of the Help, Project, Edit and Scene menus and their
// submenus (Arrange, Recent scenes, Recent projects). Every row that acts
// runs a command action of the command table (laid out by
// action_menu_items), so menus and the palette share labels, shortcuts and
// enabled states.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editor/command/command_actions.h"

namespace zerel::editor {

class EditorApp;

// The hint on Ctrl+S: the scene, or the script while the Script editor tab
// shows one.
std::string save_shortcut_hint(const EditorApp& app);
// Remembered scenes inside the project folder other than the open one.
std::vector<std::filesystem::path> recent_scene_entries(const EditorApp& app);
// The last component of a path as display text ("" for a root or "..").
std::string recent_row_label(const std::filesystem::path& path);

void help_menu(EditorApp& app);
void project_menu(EditorApp& app);
void edit_menu(EditorApp& app);
void scene_menu(EditorApp& app);

}  // namespace zerel::editor
