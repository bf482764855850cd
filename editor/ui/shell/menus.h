// The contents of the Help, Project, Edit and Scene menus, their submenus
// (Arrange, Recent scenes, Recent projects) and the layout of a command
// group's actions as menu rows. Every row that acts runs a command action
// of the command table, so menus and the palette share labels, shortcuts
// and enabled states.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editor/command/command_actions.h"

namespace zerel::editor {

class EditorApp;

// One row of a group's menu: the index of its action and whether a
// separator goes before it.
struct MenuRow {
    size_t action = 0;
    bool separator_before = false;
};
// The rows of `group` in list order; a separator before each action whose
// block is greater than every block shown before it.
std::vector<MenuRow> group_menu_rows(const std::vector<CommandAction>& actions, std::string_view group);

// Draws the rows of `group` as menu items; a click closes the whole menu and
// runs the action.
void action_menu_items(EditorApp& app, std::string_view group);

// The hint on Ctrl+S: the scene, or the script while the Script editor tab
// shows one.
std::string save_shortcut_hint(const EditorApp& app);
// Remembered scenes inside the project folder other than the open one.
std::vector<std::filesystem::path> recent_scene_entries(const EditorApp& app);
// The last component of a path as display text ("" for a root or "..").
std::string recent_row_label(const std::filesystem::path& path);
// The selected entity ids without the player-spawn marker.
std::vector<uint32_t> selection_entity_ids(const EditorApp& app);

void help_menu(EditorApp& app);
void project_menu(EditorApp& app);
void edit_menu(EditorApp& app);
void scene_menu(EditorApp& app);

}  // namespace zerel::editor
