// The keyboard shortcuts overlay: rows from the menu actions' shortcut texts
// and a fixed table of shortcuts no menu carries, grouped by section.
#pragma once

#include <string>
#include <vector>

#include "editor/command/command_actions.h"

namespace zerel::editor {

class EditorApp;
struct EditorUi;

struct ShortcutRow {
    std::string section, keys, description;
    bool operator==(const ShortcutRow&) const = default;
};

// Action rows (one per distinct keys and description), then the fixed rows,
// grouped by section in order of first appearance.
std::vector<ShortcutRow> shortcut_rows(const std::vector<CommandAction>& menu_actions);

// The window, while app.shortcuts_open is set. Returns true when the rows
// were measured for the first time and the frame should be run again.
bool show_shortcut_overlay(EditorApp& app, EditorUi& ui);

}  // namespace zerel::editor
