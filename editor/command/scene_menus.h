// Menu and palette entries of the scene table's commands and of the project
// table's move, build, export and import commands.
#pragma once

#include <vector>

#include "editor/command/app_forward.h"

namespace zerel {

struct CommandAction;

void history_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_save_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_new_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_revert_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_duplicate_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void set_start_scene_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void scene_update_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void project_new_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void project_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void editor_close_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void asset_move_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void script_build_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void export_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void asset_import_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);

// The Create menu's player spawn: placed above the camera target when the
// scene has none (through scene.update), then selected.
void place_player_spawn(EditorApp& app);

}  // namespace zerel
