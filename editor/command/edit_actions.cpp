// The shared edit actions, the prefab dialog opener, grouping by prefix and
// the Create menu's operations.
#include "editor/command/edit_actions.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/json/json_writer.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/command/json_object.h"
#include "editor/command/selection_actions.h"
#include "editor/edit/entity_kinds.h"
#include "editor/edit/entity_search.h"
#include "editor/edit/entity_set.h"
#include "procgen/eval/generator_graph.h"

namespace zerel::editor {

namespace {

// Turns editor actions into named commands: they gather ids or positions from the app, build a
// JSON argument object and hand it to run_edit_command. An empty answer means the command gave
// nothing, so callers that go on to show a message, frame or select stop there. The last element
// of app.selection counts as the primary entity; it can be kPlayerSpawnMarker, which names no
// object and is tested for before the id serves as a parent or a search key. Actions that change
// the scene return early while app.playing is set.
JsonValue point_array(Vec3 p) {
    return JsonValue(JsonArray{JsonValue(static_cast<double>(p.x)), JsonValue(static_cast<double>(p.y)),
                               JsonValue(static_cast<double>(p.z))});
}

}  // namespace

// Sends the id of every object in the scene, locked ones included, so the result is a full
// selection. The player spawn is held apart from the objects and is not added.
void set_selection(EditorApp& app) {
    std::vector<uint32_t> ids;
    ids.reserve(app.scene.objects.size());
    for (const Object& object : app.scene.objects) ids.push_back(object.id);
    (void)run_edit_command(app, "selection.set", json_object({{"ids", id_array(ids)}}));
}

void toggle_lock_selection(EditorApp& app) {
    if (app.playing) return;
    const std::vector<uint32_t> ids = selection_entity_ids(app.selection);
    if (ids.empty()) return;
    // One unlocked entity is enough to lock them all: locked, unlocked, locked gives true, and
    // only a selection without an unlocked entity is unlocked. An id that finds no entity has no
    // say.
    bool lock = false;
    for (uint32_t id : ids) {
        const Object* object = find_entity(app.scene, id);
        lock = lock || (object && !object->locked);
    }
    if (!run_edit_command(app, "object.update",
                          json_object({{"ids", id_array(ids)}, {"patch", json_object({{"locked", lock}})}})))
        return;
    // Counts the ids sent, not the entities whose state changed: locking three of which two were
    // locked already reports 3.
    app.set_status_message_owned(ToastKind::Information,
                                 fmt::format("{} {} entities", lock ? "Locked" : "Unlocked", ids.size()));
}

void select_similar(EditorApp& app) {
    if (app.selection.empty() || app.selection.back() == kPlayerSpawnMarker) return;
    const uint32_t primary = app.selection.back();
    EntitySearch search;
    search.similar_to = primary;
    Result<std::vector<uint32_t>> found = filter_entities(search, app.scene);
    if (!found) return;
    std::vector<uint32_t> ids = std::move(found).value();
    // Counted before the primary joins the list, so 3 matches are reported as 3 although four ids
    // are sent. The primary goes in last because the back of the selection is what counts as
    // primary.
    const size_t similar = ids.size();
    ids.push_back(primary);
    if (!run_edit_command(app, "selection.set", json_object({{"ids", id_array(ids)}}))) return;
    app.set_status_message_owned(ToastKind::Information,
                                 fmt::format("Selected {} similar entities", similar));
}

std::optional<std::string> copy_selection(EditorApp& app) {
    const std::vector<uint32_t> ids = selection_top_level_ids(app);
    if (ids.empty()) return std::nullopt;
    // The command's handler also stores the payload in app.clipboard, so a later paste without
    // text finds the same entities.
    std::optional<JsonValue> answer =
        run_edit_command(app, "object.copy", json_object({{"ids", id_array(ids)}}));
    if (!answer || answer->kind() != JsonValue::Kind::kObject) return std::nullopt;
    const JsonValue* payload = answer->as_object().find("payload");
    if (!payload || payload->kind() != JsonValue::Kind::kString) return std::nullopt;
    return payload->as_string();
}

void paste_clipboard(EditorApp& app, std::optional<std::string_view> text) {
    if (app.playing) return;
    JsonMap arguments;
    // Text that parses as an entity set wins and travels as the payload. Any other text, such as a
    // copied sentence, falls back to app.clipboard; the payload is then left out and the paste
    // handler reads that clipboard itself.
    if (text && parse_entity_set(*text).ok()) {
        arguments.insert_or_assign("payload", std::string(*text));
    } else if (!app.clipboard || !parse_entity_set(*app.clipboard).ok()) {
        // Only a paste without text, as from a menu, gets the message. Unrelated text from the
        // system clipboard with nothing usable to fall back on ends silently.
        if (!text)
            app.set_status_message_with_kind(ToastKind::Information, "Nothing to paste: copy entities first");
        return;
    }
    // A primary that is the spawn marker or is no longer in the scene leaves the parent argument
    // out.
    if (command_hosts(app).create_as_child && !app.selection.empty() &&
        app.selection.back() != kPlayerSpawnMarker && find_entity(app.scene, app.selection.back()))
        arguments.insert_or_assign("parent", app.selection.back());
    (void)run_edit_command(app, "object.paste", JsonValue(std::move(arguments)));
}

namespace {

// Runs an instantiation command at the point; framed when none was given.
void instantiate_at(EditorApp& app, std::string_view command, std::string_view path,
                    std::optional<Vec3> point) {
    if (app.playing) return;
    const Vec3 position = point.value_or(app.camera.target);
    if (!run_edit_command(app, command,
                          json_object({{"path", std::string(path)}, {"position", point_array(position)}})))
        return;
    if (!point) frame_selected_entities(app);
}

}  // namespace

void instantiate_prefab_at(EditorApp& app, std::string_view path, std::optional<Vec3> point) {
    instantiate_at(app, "prefab.instantiate", path, point);
}

void instantiate_model_at(EditorApp& app, std::string_view path, std::optional<Vec3> point) {
    instantiate_at(app, "asset.instantiate", path, point);
}

// The marker is tested first, as it would otherwise end in the numbered fallback. That fallback
// covers ids no longer among the objects, so a stale id still gets a label.
std::string entity_display_name(std::span<const Object> objects, uint32_t id) {
    if (id == kPlayerSpawnMarker) return "Player spawn";
    for (const Object& object : objects)
        if (object.id == id) return object.name;
    return fmt::format("Entity {}", id);
}

std::string prefab_folder_text(std::span<const std::string> asset_folders) {
    // Only the first folder counts, and inner slashes stay: "/Game/Assets/" gives
    // "Game/Assets/Prefabs".
    std::string_view folder = asset_folders.empty() ? std::string_view("Assets") : asset_folders.front();
    while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (asset_folders.empty()) folder = "Assets";
    return fmt::format("{}/Prefabs", folder);
}

void open_save_prefab_dialog(EditorApp& app, bool from_hierarchy) {
    FileDialog dialog;
    dialog.kind = FileDialogKind::SavePrefab;
    dialog.title = "Save selection as prefab";
    const std::string folder = prefab_folder_text(app.manifest.asset_folders);
    dialog.hint =
        from_hierarchy
            ? fmt::format("Saved to {}/<name>.zerelprefab", folder)
            : fmt::format("Saved to {}/<name>.zerelprefab; drag it in from the project panel", folder);
    // Proposes the primary's name: with 4 and then 9 selected, the field starts with the name of
    // 9. With the spawn marker as primary it starts with "Player spawn".
    dialog.text =
        app.selection.empty() ? std::string() : entity_display_name(app.scene.objects, app.selection.back());
    dialog.focus_pending = true;
    app.file_dialog = std::move(dialog);
}

void group_roots_by_prefix(EditorApp& app) {
    if (app.playing) return;
    std::optional<JsonValue> answer =
        run_edit_command(app, "object.batch",
                         json_object({{"operations", JsonArray{json_object({{"op", "group_by_prefix"}})}}}));
    if (!answer) return;
    // The batch holds one operation, so its groups sit in the first result. An answer of any other
    // shape leaves this null and ends in the same message as a scene with nothing to group.
    const JsonValue* groups = nullptr;
    if (answer->kind() == JsonValue::Kind::kObject) {
        const JsonValue* results = answer->as_object().find("results");
        if (results && results->kind() == JsonValue::Kind::kArray && !results->as_array().empty() &&
            results->as_array().front().kind() == JsonValue::Kind::kObject)
            groups = results->as_array().front().as_object().find("groups");
    }
    if (!groups || groups->kind() != JsonValue::Kind::kArray || groups->as_array().empty()) {
        app.set_status_message_with_kind(ToastKind::Information, "No root entity is named \"Prefix / name\"");
        return;
    }
    // Groups with 3 and 2 members read as "Grouped 5 entities into 2 folders". An entry without an
    // unsigned member count adds nothing to the sum but still counts as a folder.
    uint64_t members = 0;
    for (const JsonValue& group : groups->as_array()) {
        if (group.kind() != JsonValue::Kind::kObject) continue;
        const JsonValue* count = group.as_object().find("members");
        if (count && count->kind() == JsonValue::Kind::kUnsigned) members += count->as_unsigned();
    }
    app.set_status_message_owned(ToastKind::Success, fmt::format("Grouped {} entities into {} folders",
                                                                 members, groups->as_array().size()));
}

Vec3 placement_point(const EditorApp& app) {
    const CommandHosts* hosts = find_command_hosts(app);
    if (hosts && hosts->create_at_cursor && app.hovered_surface_point) return *app.hovered_surface_point;
    return app.camera.target;
}

void create_entity_of_kind(EditorApp& app, CreateKind kind) {
    if (app.playing) return;
    std::optional<uint32_t> parent;
    const CommandHosts* hosts = find_command_hosts(app);
    if (hosts && hosts->create_as_child && !app.selection.empty() &&
        app.selection.back() != kPlayerSpawnMarker && find_entity(app.scene, app.selection.back()))
        parent = app.selection.back();
    JsonMap arguments;
    // The kind indexes kEntityKindNames directly, so the order of CreateKind has to match that
    // table; a value inserted in only one of them would create the wrong kind.
    arguments.insert_or_assign(
        "object",
        json_object({{"kind", kEntityKindNames[static_cast<size_t>(kind)].kind},
                     {"transform", json_object({{"position", point_array(placement_point(app))}})}}));
    if (parent) arguments.insert_or_assign("parent", *parent);
    std::optional<JsonValue> answer = run_edit_command(app, "object.create", JsonValue(std::move(arguments)));
    if (!answer) return;
    std::optional<uint32_t> id = first_result_id(*answer);
    if (!id) return;
    // Expanded so that the new child is visible under its parent in the hierarchy.
    if (parent) app.hierarchy_expanded.insert(*parent);
    app.selection = {*id};
}

std::vector<std::string> create_menu_models(const EditorApp& app) {
    std::vector<std::string> models;
    // The prefix test looks at the start of the path only: "Generated/rock.zerelasset" is left
    // out, while "Models/Generated/rock.zerelasset" is listed.
    for (const std::string& path : app.project_tree.asset_files)
        if (path.ends_with(".zerelasset") && !path.starts_with("Generated/")) models.push_back(path);
    return models;
}

}  // namespace zerel::editor
