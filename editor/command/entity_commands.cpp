// The bodies of the commands that remove, duplicate, carry and select
// entities: object.delete, object.duplicate, object.copy, object.paste and
// selection.set.
#include <fmt/format.h>

#include <unordered_set>

#include "editor/app/editor_app.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/edit/entity_moves.h"
#include "editor/edit/entity_set.h"

namespace zerel {

namespace {

// Removes, duplicates, copies, pastes and selects entities. The delete, duplicate and paste
// handlers change the Scene they are handed, which dispatch commits after they return; copy and
// selection read app.scene. Requested ids are checked against the scene before anything changes,
// so one unknown id fails the whole command. Copy leaves its entity set as text in app.clipboard,
// and paste reads that text back when no payload is given.
JsonArray id_array(std::span<const uint32_t> ids) {
    JsonArray array;
    array.reserve(ids.size());
    for (uint32_t id : ids) array.emplace_back(id);
    return array;
}

// The requested ids, each naming an entity of `scene`, without repeats.
Result<std::vector<uint32_t>> existing_entity_ids(const Scene& scene, const JsonValue& arguments) {
    // Repeats are dropped before the check, so an id given twice is handled once by the callers.
    std::vector<uint32_t> ids = unique_ids(ZEREL_TRY(parse_entity_ids(arguments)));
    ZEREL_TRY(require_entities(entity_index(scene), ids));
    return ids;
}

}  // namespace

Result<JsonValue> object_delete_handler(EditorApp&, Scene& scene, const JsonValue& arguments) {
    const bool include_spawn = flag_set(arguments, "include_spawn");
    std::vector<uint32_t> ids;
    // With include_spawn and neither id nor ids, the list stays empty and the command is about the
    // spawn alone. In every other case the ids are read and must exist.
    if (!include_spawn || argument(arguments, "id") || argument(arguments, "ids")) {
        ids = ZEREL_TRY(existing_entity_ids(scene, arguments));
    }
    const std::vector<uint32_t> removal = scene.with_descendants(ids);
    const std::unordered_set<uint32_t> removed(removal.begin(), removal.end());
    // A generator that stays must not lose an input. If node 7 reads entity 3, deleting 3 alone is
    // refused, while deleting 3 and 7 together passes because 7 is skipped here. Descendants are
    // already in the set, so an input that would go along with its parent is caught too.
    for (const Object& object : scene.objects) {
        if (!object.generator || removed.contains(object.id)) continue;
        for (const auto& [name, input] : object.generator->inputs) {
            if (removed.contains(input)) {
                return make_error("{} uses the selection as an input; bake or delete it first", object.name);
            }
        }
    }
    // Reset only after the input check, so a refused delete has not touched the spawn.
    if (include_spawn) scene.player_spawn.reset();
    // The answer lists what remove_entities reports as gone, which includes descendants the caller
    // did not name.
    const std::vector<uint32_t> gone = scene.remove_entities(removal);
    JsonMap answer;
    answer.insert_or_assign("removed", id_array(gone));
    return JsonValue(std::move(answer));
}

Result<JsonValue> object_duplicate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    const std::vector<uint32_t> ids = ZEREL_TRY(existing_entity_ids(scene, arguments));
    const std::vector<uint32_t> copies = ZEREL_TRY(duplicate_entities(scene, ids));
    set_unique_ids(app.selection, copies);
    JsonMap answer;
    answer.insert_or_assign("ids", id_array(copies));
    return JsonValue(std::move(answer));
}

Result<JsonValue> object_copy_handler(EditorApp& app, const JsonValue& arguments) {
    const std::vector<uint32_t> ids = ZEREL_TRY(existing_entity_ids(app.scene, arguments));
    // Collected with a zero offset, so the copy itself does not shift the entities; paste applies
    // its own offset argument.
    EntitySet set = ZEREL_TRY(collect_entity_set(app.scene, ids, Vec3{0.0f, 0.0f, 0.0f}, kEntitiesFormat));
    std::string payload = write_entity_set_json(set);
    app.clipboard = payload;
    app.set_status_message_owned(editor::ToastKind::Information,
                                 fmt::format("Copied {} entities", set.objects.size()));
    JsonMap answer;
    // Counts all objects in the set, while roots lists only its top entities, so the two can
    // differ in size.
    answer.insert_or_assign("objects", static_cast<uint64_t>(set.objects.size()));
    answer.insert_or_assign("payload", std::move(payload));
    answer.insert_or_assign("roots", id_array(entity_set_root_ids(set.objects)));
    return JsonValue(std::move(answer));
}

Result<JsonValue> object_paste_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    // A payload that is given but does not parse is an error and never falls back to the
    // clipboard, so the caller does not get entities it did not ask for. A clipboard that does not
    // parse is treated like an empty one.
    std::optional<EntitySet> set;
    if (std::optional<std::string_view> payload = optional_text(arguments, "payload")) {
        Result<EntitySet> parsed = parse_entity_set(*payload);
        if (!parsed) {
            return Error("payload is not a ZEREL entity set (zerel_object_copy output or a .zerelprefab)");
        }
        set = std::move(parsed).value();
    } else if (app.clipboard) {
        Result<EntitySet> parsed = parse_entity_set(*app.clipboard);
        if (parsed) set = std::move(parsed).value();
    }
    if (!set)
        return Error("Nothing to paste: copy entities first (the editor clipboard is empty; give payload)");
    const Vec3 offset = ZEREL_TRY(read_vec3_option(arguments, "offset")).value_or(Vec3{0.0f, 0.0f, 0.0f});
    const std::vector<uint32_t> roots =
        ZEREL_TRY(paste_entity_set(scene, *set, offset, optional_id(arguments, "parent")));
    // Only the pasted roots are selected, not the entities below them.
    set_unique_ids(app.selection, roots);
    JsonMap answer;
    answer.insert_or_assign("ids", id_array(roots));
    return JsonValue(std::move(answer));
}

Result<JsonValue> selection_set_handler(EditorApp& app, const JsonValue& arguments) {
    std::vector<uint32_t> requested;
    if (const JsonValue* ids = argument(arguments, "ids"); ids && ids->kind() == JsonValue::Kind::kArray) {
        requested.reserve(ids->as_array().size());
        for (const JsonValue& element : ids->as_array()) {
            // Elements that are not unsigned integers are skipped here without an error. An empty
            // ids array is valid and, without spawn, clears the selection.
            if (element.kind() == JsonValue::Kind::kUnsigned)
                requested.push_back(static_cast<uint32_t>(element.as_unsigned()));
        }
    } else if (std::optional<uint32_t> id = optional_id(arguments, "id")) {
        requested.push_back(*id);
    }
    // All checks come before app.selection is written, so a failed request keeps the old
    // selection.
    ZEREL_TRY(require_entities(entity_index(app.scene), requested));
    const bool spawn = flag_set(arguments, "spawn");
    if (spawn && !app.scene.player_spawn) return Error("The scene has no player spawn");
    std::vector<uint32_t> selection;
    selection.reserve(requested.size() + 1);
    // The marker goes in front of the entities, so the last requested entity stays at the back,
    // where the edit actions look for the primary. The spawn is primary only when it is selected
    // alone.
    if (spawn) selection.push_back(kPlayerSpawnMarker);
    selection.insert(selection.end(), requested.begin(), requested.end());
    set_unique_ids(app.selection, selection);
    return selection_json(app.selection);
}

}  // namespace zerel
