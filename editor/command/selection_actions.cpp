// The selection's list rules, the hierarchy's actions and the
// selection-wide edits.
#include "editor/command/selection_actions.h"

#include <algorithm>

#include "core/json/json_value.h"
#include "editor/app/editor_app.h"
#include "editor/command/dispatch.h"
#include "editor/command/edit_actions.h"
#include "editor/command/json_object.h"
#include "editor/command/scene_commit.h"
#include "editor/command/view_handlers.h"
#include "editor/edit/entity_moves.h"
#include "editor/edit/framing.h"
#include "procgen/eval/generator_graph.h"

namespace zerel::editor {

namespace {

// Applies a click on a hierarchy row. The last id in app.selection is the primary one, so the
// clicked id is put at the end. Shift selects from the anchor to the clicked row in the order of
// rows, command toggles one id, and a plain click selects that id alone.
void select(EditorApp& app, uint32_t id, ActionModifiers modifiers, std::span<const uint32_t> rows) {
    auto anchor_at =
        app.hierarchy_anchor ? std::find(rows.begin(), rows.end(), *app.hierarchy_anchor) : rows.end();
    auto id_at = std::find(rows.begin(), rows.end(), id);
    // A range needs both ends among the rows. If the anchor is not there, a shift click is treated
    // as a command or plain click, which sets a new anchor.
    if (modifiers.shift && anchor_at != rows.end() && id_at != rows.end()) {
        // The anchor may lie below the clicked row, so the ends are sorted. With rows 4, 7, 9, 2
        // and anchor 7, clicking 2 gives 7, 9, 2, and then clicking 4 gives 7, 4. The anchor stays
        // at 7 through both clicks.
        auto first = std::min(anchor_at, id_at), last = std::max(anchor_at, id_at);
        if (!modifiers.command) app.selection.clear();
        for (auto it = first; it <= last; ++it)
            if (*it != id && !selection_contains(app.selection, *it)) app.selection.push_back(*it);
        // With command held the old selection is kept and may already contain the id. Removing it
        // first avoids a duplicate and still puts it last.
        std::erase(app.selection, id);
        app.selection.push_back(id);
        app.hierarchy_seen_primary = id;
        return;
    }
    if (modifiers.command) {
        selection_toggle(app.selection, id);
        // The anchor moves to the clicked id even when the toggle has just deselected it.
        app.hierarchy_anchor = id;
        app.hierarchy_seen_primary =
            app.selection.empty() ? std::nullopt : std::optional<uint32_t>(app.selection.back());
        return;
    }
    app.selection = {id};
    app.hierarchy_anchor = id;
    app.hierarchy_seen_primary = id;
}

// Clicking a selected row changes the whole selection, and any other row just itself. Every entity
// gets the opposite of the clicked one's state, not of its own: if the clicked one is visible and
// another hidden, both end up hidden.
void toggle_visible(EditorApp& app, uint32_t id) {
    if (app.playing) return;
    const Object* object = find_entity(app.scene, id);
    if (!object) return;
    std::vector<uint32_t> ids = selection_contains(app.selection, id) ? selection_entity_ids(app.selection)
                                                                      : std::vector<uint32_t>{id};
    (void)run_edit_command(
        app, "object.update",
        json_object({{"ids", id_array(ids)}, {"patch", json_object({{"visible", !object->visible}})}}));
}

void begin_rename(EditorApp& app, uint32_t id) {
    const Object* object = find_entity(app.scene, id);
    if (!object) return;
    app.hierarchy_rename = HierarchyRename{object->name, id, true};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Ends the rename in every case, then runs a command only if the trimmed name is not empty and
// differs from the current one. The name must not view text held in app.hierarchy_rename, because
// that is cleared first.
void commit_rename(EditorApp& app, uint32_t id, std::string_view name) {
    app.hierarchy_rename.reset();
    if (app.playing) return;
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    const Object* object = find_entity(app.scene, id);
    if (name.empty() || !object || object->name == name) return;
    (void)run_edit_command(app, "object.update",
                           json_object({{"id", id}, {"patch", json_object({{"name", std::string(name)}})}}));
}

// Turns a drop position into a parent and an anchor. Into makes the target the parent without an
// anchor. Before and after use the target's own parent: dropping after entity 5, whose parent is
// 2, gives parent 2 and anchor 5.
void move(EditorApp& app, const hierarchy_action::Move& action) {
    // Dropping at the root needs no target, so this comes before the lookup that gives up on an
    // unknown one.
    if (action.position == DropPosition::Root) return apply_entity_move(app, action.ids, MovePlacement{});
    const Object* target = find_entity(app.scene, action.target);
    if (!target) return;
    if (action.position == DropPosition::Into)
        return apply_entity_move(app, action.ids, MovePlacement{action.target, std::nullopt, false});
    apply_entity_move(app, action.ids,
                      MovePlacement{target->parent, action.target, action.position == DropPosition::After});
}

}  // namespace

// The path by which the edits here reach a command, through the app's dispatcher if one is set.
// Callers take an empty result as failure and then leave the selection as it was.
std::optional<JsonValue> run_edit_command(EditorApp& app, std::string_view name, JsonValue arguments) {
    if (app.command_dispatcher) return app.command_dispatcher(app, name, std::move(arguments));
    return run_named_command(app, name, std::move(arguments));
}

// Removes the player spawn's marker, which sits in the selection like an id but is no entity. The
// order is kept.
std::vector<uint32_t> selection_entity_ids(std::span<const uint32_t> selection) {
    std::vector<uint32_t> ids;
    ids.reserve(selection.size());
    for (uint32_t id : selection)
        if (id != kPlayerSpawnMarker) ids.push_back(id);
    return ids;
}

std::vector<uint32_t> selection_top_level_ids(const EditorApp& app) {
    return app.scene.top_level_ids(selection_entity_ids(app.selection));
}

bool selection_contains(std::span<const uint32_t> selection, uint32_t id) {
    return std::find(selection.begin(), selection.end(), id) != selection.end();
}

// A newly added id goes to the end and so becomes the primary one.
void selection_toggle(std::vector<uint32_t>& selection, uint32_t id) {
    if (selection_contains(selection, id))
        std::erase(selection, id);
    else
        selection.push_back(id);
}

// Ids whose entity is gone do not count, and neither does the spawn marker on its own.
bool selection_exists(const EditorApp& app) {
    for (uint32_t id : app.selection)
        if (id != kPlayerSpawnMarker && find_entity(app.scene, id)) return true;
    return false;
}

JsonValue id_array(std::span<const uint32_t> ids) {
    JsonArray array;
    array.reserve(ids.size());
    for (uint32_t id : ids) array.emplace_back(id);
    return JsonValue(std::move(array));
}

// Reads results[0].id: {"results": [{"id": 12}]} gives 12. Any other shape gives an empty result
// instead of an error, and the upper limit keeps the cast to 32 bits from cutting off digits.
std::optional<uint32_t> first_result_id(const JsonValue& answer) {
    if (answer.kind() != JsonValue::Kind::kObject) return std::nullopt;
    const JsonValue* results = answer.as_object().find("results");
    if (!results || results->kind() != JsonValue::Kind::kArray || results->as_array().empty())
        return std::nullopt;
    const JsonValue& first = results->as_array().front();
    if (first.kind() != JsonValue::Kind::kObject) return std::nullopt;
    const JsonValue* id = first.as_object().find("id");
    if (!id || id->kind() != JsonValue::Kind::kUnsigned || id->as_unsigned() > 4294967295u)
        return std::nullopt;
    return static_cast<uint32_t>(id->as_unsigned());
}

// Passes the action to its handler. The modifiers and rows matter only for Select. Actions not
// listed here fall through without effect.
void apply_hierarchy_action(EditorApp& app, const HierarchyAction& action, ActionModifiers modifiers,
                            std::span<const uint32_t> rows) {
    namespace a = hierarchy_action;
    if (const auto* s = std::get_if<a::Select>(&action)) return select(app, s->id, modifiers, rows);
    if (const auto* t = std::get_if<a::ToggleExpanded>(&action)) {
        // erase returns 0 when the id was not expanded, and just then it is inserted.
        if (!app.hierarchy_expanded.erase(t->id)) app.hierarchy_expanded.insert(t->id);
        return;
    }
    if (const auto* v = std::get_if<a::ToggleVisible>(&action)) return toggle_visible(app, v->id);
    if (const auto* b = std::get_if<a::BeginRename>(&action)) return begin_rename(app, b->id);
    if (const auto* c = std::get_if<a::CommitRename>(&action)) return commit_rename(app, c->id, c->name);
    if (const auto* m = std::get_if<a::Move>(&action)) return move(app, *m);
    if (std::holds_alternative<a::Duplicate>(action)) return duplicate_selection(app);
    if (std::holds_alternative<a::Delete>(action)) return delete_selection(app);
    if (std::holds_alternative<a::Focus>(action)) return frame_selected_entities(app);
    if (std::holds_alternative<a::Group>(action)) return group_selection(app);
    if (std::holds_alternative<a::Unparent>(action)) return unparent_selection(app);
    if (std::holds_alternative<a::Paste>(action)) return paste_clipboard(app, std::nullopt);
    if (std::holds_alternative<a::ToggleLock>(action)) return toggle_lock_selection(app);
    if (std::holds_alternative<a::SelectSimilar>(action)) return select_similar(app);
    // Copy and SavePrefab are the panel's own.
}

void group_selection(EditorApp& app) {
    const std::vector<uint32_t> ids = selection_entity_ids(app.selection);
    if (app.playing || ids.empty()) {
        // The message appears when the spawn marker is in the selection. If entities are selected
        // along with it, the marker is simply left out of the group.
        if (selection_contains(app.selection, kPlayerSpawnMarker))
            app.set_status_message_with_kind(ToastKind::Information,
                                             "The player spawn is scene data and cannot be grouped");
        return;
    }
    // Checked before the command runs, so a single generated entity refuses the whole group and
    // nothing has changed yet.
    for (uint32_t id : ids) {
        const Object* object = find_entity(app.scene, id);
        if (object && object->generated) return app.report_error(kGeneratedOutputsStay);
    }
    JsonValue operation = json_object({{"op", "group"}, {"ids", id_array(ids)}, {"name", "Group"}});
    std::optional<JsonValue> answer =
        run_edit_command(app, "object.batch", json_object({{"operations", JsonArray{std::move(operation)}}}));
    if (!answer) return;
    // The batch holds one operation, so the first result belongs to the group. Its id is needed
    // for selecting, expanding and renaming it.
    std::optional<uint32_t> group = first_result_id(*answer);
    if (!group) return;
    app.selection = {*group};
    app.hierarchy_anchor = *group;
    // An active search could hide the new row, and with it the rename field.
    app.hierarchy_search.clear();
    app.hierarchy_expanded.insert(*group);
    // The text equals the name sent with the operation, so confirming it unchanged makes
    // commit_rename run no command.
    app.hierarchy_rename = HierarchyRename{"Group", *group, true};
}

void delete_selection(EditorApp& app) {
    if (app.playing || app.selection.empty()) return;
    const std::vector<uint32_t> ids = selection_top_level_ids(app);
    JsonMap arguments;
    // The spawn is not an entity and cannot be passed by id, so it has a flag of its own. "ids" is
    // left out when nothing but the spawn is to be deleted.
    arguments.insert_or_assign("include_spawn", selection_contains(app.selection, kPlayerSpawnMarker));
    if (!ids.empty()) arguments.insert_or_assign("ids", id_array(ids));
    // The selection is cleared only on success; after a failure it still shows what was to be
    // deleted.
    if (run_edit_command(app, "object.delete", JsonValue(std::move(arguments)))) app.selection.clear();
}

void duplicate_selection(EditorApp& app) {
    if (app.playing || app.selection.empty()) return;
    const std::vector<uint32_t> ids = selection_top_level_ids(app);
    if (ids.empty())
        return app.set_status_message_with_kind(ToastKind::Information,
                                                "A scene has one player spawn; it cannot be duplicated");
    (void)run_edit_command(app, "object.duplicate", json_object({{"ids", id_array(ids)}}));
}

// Leaves out entities that have no parent. The check for play mode is in apply_entity_move.
void unparent_selection(EditorApp& app) {
    std::vector<uint32_t> ids;
    for (uint32_t id : app.selection) {
        if (id == kPlayerSpawnMarker) continue;
        const Object* object = find_entity(app.scene, id);
        if (object && object->parent) ids.push_back(id);
    }
    apply_entity_move(app, ids, MovePlacement{});
}

void frame_selected_entities(EditorApp& app) {
    frame_selected_entities(app.scene, app.selection, app.camera);
}

// Moves entities directly in app.scene, not through a command. apply_scene is handed the state
// before the change, while app.scene already holds the new one.
void apply_entity_move(EditorApp& app, std::span<const uint32_t> ids, const MovePlacement& placement) {
    if (app.playing) return;
    // An edit still in progress is closed first with its own base. Otherwise the backup below
    // would already contain the unfinished edit, and the two changes could not be told apart. The
    // reset is needed because moving the scene out does not empty the optional.
    if (app.pending_edit_base) {
        Scene base = std::move(*app.pending_edit_base);
        app.pending_edit_base.reset();
        apply_scene(app, std::move(base));
    }
    // Needed twice: to restore the scene when the move fails, and to see afterwards whether
    // anything changed.
    Scene backup = app.scene.clone();
    std::optional<MoveAnchor> anchor;
    if (placement.anchor)
        anchor = MoveAnchor{*placement.anchor, placement.after ? DropSide::After : DropSide::Before};
    Result<std::vector<uint32_t>> moved = move_entities(app.scene, ids, placement.parent, anchor);
    if (!moved) {
        app.scene = std::move(backup);
        app.report_error_owned(moved.error().one_line());
        return;
    }
    // Opens the new parent so that the moved rows can be seen, even if the scene turns out to be
    // unchanged.
    if (placement.parent) app.hierarchy_expanded.insert(*placement.parent);
    // Dropping an entity where it already was ends here, without an apply. The comparison has to
    // come before the backup is moved away.
    if (app.scene == backup) return;
    apply_scene(app, std::move(backup));
}

}  // namespace zerel::editor
