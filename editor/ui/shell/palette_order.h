// The command palette's visible order: ranked matches for a query, else the
// recently run actions first and then every action that is not an entity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/command/command_actions.h"

namespace zerel::editor {

inline constexpr size_t kPaletteDrawnRows = 300;

struct PaletteOrder {
    std::vector<size_t> order;  // action indices, top row first
    size_t recent_count = 0;    // leading rows taken from the recent list
};

PaletteOrder palette_order(const std::vector<CommandAction>& actions, std::string_view query,
                           const std::vector<std::string>& recent);
// The selection after the arrow keys of this frame, over `rows` rows.
size_t move_palette_selection(size_t selected, size_t rows, bool up, bool down);
// The right-hand text of a row: "[Recent · ]<group>[ · <shortcut>]".
std::string palette_row_hint(const CommandAction& action, bool recent);

}  // namespace zerel::editor
