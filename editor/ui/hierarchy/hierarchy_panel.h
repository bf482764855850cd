// The hierarchy panel and what it draws: the search box, the header with the
// Create menu's "+" button, the player-spawn row, the virtualised tree rows
// with their rename field, drag and drop and context menus, the arrow keys,
// and the queued actions applied after drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/app/hierarchy_types.h"
#include "editor/ui/hierarchy/hierarchy_rows.h"

namespace zerel {
struct Object;
}

namespace zerel::editor {

class EditorApp;
struct EditorUi;
struct FrameInput;

// The toolkit's drag-and-drop payload type of dragged entity ids.
inline constexpr const char* kEntityPayload = "zerel.entity_ids";

// Draws the panel into the current window and applies the frame's actions.
void hierarchy_panel(EditorApp& app, EditorUi& ui, FrameInput& input, HierarchyRowCache& cache);

// What the rows need of the panel for one frame.
struct RowContext {
    EditorApp& app;
    EditorUi& ui;
    std::optional<uint32_t> primary;
    std::vector<HierarchyAction>& actions;
    bool editable = false;
    bool rename_field_shown = false;
    std::unordered_map<uint32_t, const char*>* markers = nullptr;  // cached with the rows
};
void draw_hierarchy_rows(const std::vector<HierarchyRow>& rows, size_t first, size_t end,
                         RowContext& context);

// The Create menu's contents inside an open menu or popup.
void create_menu(EditorApp& app);
// The "+" menu button of the header.
void create_entity_button(EditorApp& app, bool editable);
// The context menu body of the row of `row_id`.
void row_context_menu(EditorApp& app, bool editable, std::vector<HierarchyAction>& actions, uint32_t row_id);

// One menu button per palette action of `group` (Edit, Scene, Arrange…),
// running the clicked one after closing the menu.
void action_menu_items(EditorApp& app, std::string_view group);
// The Edit menu's "Arrange" entry and its nested menu of the "Arrange" actions.
void arrange_submenu(EditorApp& app, bool enabled);
// The Create menu's "Model" and "Prefab" entries (a disabled one shows a hint); their
// nested menus list `paths` (model_asset_list, prefab_list) and place the clicked one in the scene.
void model_submenu(EditorApp& app, bool enabled, const std::vector<std::string>& paths);
void prefab_submenu(EditorApp& app, bool enabled, const std::vector<std::string>& paths);
void model_asset_list(EditorApp& app, const std::vector<std::string>& paths);
void prefab_list(EditorApp& app, const std::vector<std::string>& paths);

// The kind icon a row shows before the name.
const char* entity_kind_icon(const Object& object);

}  // namespace zerel::editor
