// The selection and the hierarchy's actions: the selection's list rules, one
// queued HierarchyAction applied with the frame's modifiers, and the
// selection-wide edits behind it (group, delete, duplicate, unparent, move).
// Scene changes go through named commands; the drag-and-drop move alone edits
// the open scene over a backup and commits it as one undo step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "editor/app/hierarchy_types.h"

namespace zerel::editor {

class EditorApp;

// Runs a command through the application's dispatcher (the command layer
// unless one is installed); nothing when it failed, already reported.
std::optional<JsonValue> run_edit_command(EditorApp& app, std::string_view name, JsonValue arguments);

// The selection's ids in order without the player-spawn marker.
std::vector<uint32_t> selection_entity_ids(std::span<const uint32_t> selection);
// Those of them that exist and have no selected ancestor: what delete, duplicate, copy and prefab saving
// act on with their descendants, and few enough ids for the commands' lists after Select all.
std::vector<uint32_t> selection_top_level_ids(const EditorApp& app);
bool selection_contains(std::span<const uint32_t> selection, uint32_t id);
// Removes the id when present, else appends it as the new primary.
void selection_toggle(std::vector<uint32_t>& selection, uint32_t id);
// Whether some selected id names an entity of the scene.
bool selection_exists(const EditorApp& app);

// Applies one queued action; `rows` are the row ids in display order.
void apply_hierarchy_action(EditorApp& app, const HierarchyAction& action, ActionModifiers modifiers,
                            std::span<const uint32_t> rows);

void group_selection(EditorApp& app);
void delete_selection(EditorApp& app);
void duplicate_selection(EditorApp& app);
void unparent_selection(EditorApp& app);
// Frames the selected entities in the editor camera.
void frame_selected_entities(EditorApp& app);

struct MovePlacement {
    std::optional<uint32_t> parent;
    std::optional<uint32_t> anchor;
    bool after = false;  // the anchor's side
};
void apply_entity_move(EditorApp& app, std::span<const uint32_t> ids, const MovePlacement& placement);

// The u32 id an answer's "results"[0]["id"] holds, when it is one.
std::optional<uint32_t> first_result_id(const JsonValue& answer);
// A JSON array of ids.
JsonValue id_array(std::span<const uint32_t> ids);

}  // namespace zerel::editor
