// The command palette window: the actions the menus offer, filtered by the
// typed words, and the per-user list of recently run actions.
#pragma once

#include <string>
#include <vector>

#include "editor/app/user_config.h"

namespace zerel::editor {

class EditorApp;
struct FrameInput;

// Moves `key` to the front of `recent` (no duplicates, at most 8).
void record_palette_recent(std::vector<std::string>& recent, const std::string& key);
// Writes the list to "palette-recent" in the configuration folder, atomically;
// false when there is no folder or the write failed (nothing is shown).
bool save_palette_recent(const std::vector<std::string>& recent);

// The window, while app.palette_open is set; runs the chosen action.
void show_command_palette(EditorApp& app, FrameInput& input);

}  // namespace zerel::editor
