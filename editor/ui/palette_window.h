// The command palette window: the actions the menus offer, filtered by the
// typed words, and the per-user list of recently run actions.
#pragma once

#include <string>
#include <vector>

#include "editor/app/user_config.h"

namespace zerel::editor {

class EditorApp;
struct FrameInput;

// The window, while app.palette_open is set; runs the chosen action.
void show_command_palette(EditorApp& app, FrameInput& input);

}  // namespace zerel::editor
