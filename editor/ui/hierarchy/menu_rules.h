// The labels, shortcut texts, tooltips, enabled states and actions of the
// hierarchy row's context menu, decided from the editor state without the
// toolkit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/app/hierarchy_types.h"

namespace zerel::editor {

class EditorApp;

struct RowMenuItem {
    std::string label;
    std::string_view shortcut;
    std::string_view tooltip;
    bool enabled = false;
    HierarchyAction action;
    bool separator_before = false;
};

// The items above the "Create child" submenu, in menu order.
std::vector<RowMenuItem> row_menu_items(const EditorApp& app, bool editable, uint32_t row_id);

// Where a menu of palette actions draws separators: before an action whose
// sub-group is greater than every earlier one's, never before the first.
std::vector<bool> separators_before(std::span<const uint8_t> sections);

// The Create menu's entries that depend on the scene.
struct CreateMenuState {
    bool as_child_enabled = false;
    bool effect_enabled = false;
    std::string_view effect_label;
    std::string_view effect_tooltip;
    std::string_view spawn_label;
};
CreateMenuState create_menu_state(const EditorApp& app);

}  // namespace zerel::editor
