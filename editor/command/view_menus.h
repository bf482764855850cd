// Menu and palette entries of the view table.
#pragma once

#include <vector>

#include "editor/command/app_forward.h"

namespace zerel {

struct CommandAction;

void camera_set_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void camera_focus_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void play_control_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);

}  // namespace zerel
