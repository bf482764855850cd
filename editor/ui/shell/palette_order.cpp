// The palette's order, selection and row hints.
#include "editor/ui/shell/palette_order.h"

#include <algorithm>

#include "editor/command/query_builders.h"

namespace zerel::editor {

namespace {

// The group text is the sole mark of an entity row, so it must match the spelling used where the
// actions are built.
bool is_entity(const CommandAction& action) { return action.group == "Select entity"; }

bool blank(std::string_view text) {
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return. Empty text counts as blank too.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

PaletteOrder palette_order(const std::vector<CommandAction>& actions, std::string_view query,
                           const std::vector<std::string>& recent) {
    PaletteOrder result;
    if (!blank(query)) {
        std::vector<PaletteEntryText> entries;
        entries.reserve(actions.size());
        // Entries follow the order of actions, so a match's index is already an action index.
        for (const CommandAction& action : actions) entries.push_back({action.group, action.label});
        for (const PaletteMatch& match : palette_ranked(entries, query)) result.order.push_back(match.index);
        return result;
    }
    std::vector<bool> listed(actions.size(), false);
    // With actions a, b, c and recent keys b, x, b, the order becomes 1, 0, 2 and recent_count is
    // 1: unknown and repeated keys are skipped.
    for (const std::string& key : recent) {
        auto found = std::find_if(actions.begin(), actions.end(),
                                  [&](const CommandAction& action) { return action.key == key; });
        if (found == actions.end()) continue;
        size_t index = static_cast<size_t>(found - actions.begin());
        if (listed[index]) continue;
        listed[index] = true;
        result.order.push_back(index);
    }
    result.recent_count = result.order.size();
    for (size_t i = 0; i < actions.size(); ++i)
        if (!listed[i] && !is_entity(actions[i])) result.order.push_back(i);
    return result;
}

size_t move_palette_selection(size_t selected, size_t rows, bool up, bool down) {
    if (rows == 0) return selected;
    // Adding rows before subtracting keeps the unsigned value from wrapping: row 0 of 5 moves up
    // to 4.
    if (up) selected = (selected + rows - 1) % rows;
    if (down) selected = (selected + 1) % rows;
    // Clamps a selection left over from a longer list.
    return std::min(selected, rows - 1);
}

std::string palette_row_hint(const CommandAction& action, bool recent) {
    std::string hint(action.group);
    if (!action.shortcut.empty()) hint += " · " + std::string(action.shortcut);
    return recent ? "Recent · " + hint : hint;
}

}  // namespace zerel::editor
