// The bodies of the entity commands that hand their work to the batch
// executor (object.create, object.update, object.batch) and of
// prefab.instantiate.
#include "editor/app/editor_app.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/object_batch.h"
#include "editor/command/prefab_instantiation.h"
#include "editor/command/query_builders.h"
#include "procgen/ops/op_request.h"

namespace zerel {

namespace {

// Returns null both for a value that is not an object and for a missing key, so callers test one
// pointer. The pointer leads into the given value and is valid only while that value is alive and
// unchanged.
const JsonValue* object_member(const JsonValue& object, std::string_view key) {
    return object.kind() == JsonValue::Kind::kObject ? object.as_object().find(key) : nullptr;
}

// The operations the arguments of one of the three commands stand for.
Result<JsonArray> edit_operations(const JsonValue& arguments) {
    if (arguments.kind() != JsonValue::Kind::kObject || arguments.as_object().empty()) {
        return Error("Give exactly one of id or ids");
    }
    // The order of these tests decides which command is meant: `operations` wins, then `object`,
    // and the rest is an update. The list is returned as a copy, so place_at_camera_target can
    // fill in positions without touching the caller's arguments.
    if (const JsonValue* operations = object_member(arguments, "operations")) {
        if (operations->kind() != JsonValue::Kind::kArray) return Error("operations must be a list");
        return operations->as_array();
    }
    // A create becomes a batch of one: {"object": {...}, "parent": 7} turns into [{"op": "create",
    // "object": {...}, "parent": 7}].
    if (const JsonValue* object = object_member(arguments, "object")) {
        JsonMap operation;
        operation.insert_or_assign("op", "create");
        operation.insert_or_assign("object", *object);
        if (const JsonValue* parent = object_member(arguments, "parent");
            parent && parent->kind() == JsonValue::Kind::kUnsigned) {
            operation.insert_or_assign("parent", *parent);
        }
        return JsonArray{JsonValue(std::move(operation))};
    }
    const JsonValue* id = object_member(arguments, "id");
    const JsonValue* ids = object_member(arguments, "ids");
    // The two null tests are equal when both keys are missing and when both are given, so one
    // comparison refuses both cases.
    if ((id == nullptr) == (ids == nullptr)) return Error("Give exactly one of id or ids");
    std::vector<uint32_t> targets;
    if (id) {
        if (id->kind() != JsonValue::Kind::kUnsigned) return Error("id must be an entity id");
        targets.push_back(static_cast<uint32_t>(id->as_unsigned()));
    } else {
        if (ids->kind() != JsonValue::Kind::kArray) return Error("ids must be a list");
        if (ids->as_array().empty()) return Error("ids is empty");
        for (const JsonValue& element : ids->as_array()) {
            if (element.kind() != JsonValue::Kind::kUnsigned) return Error("ids must be entity ids");
            targets.push_back(static_cast<uint32_t>(element.as_unsigned()));
        }
    }
    if (!object_member(arguments, "patch") && !object_member(arguments, "relative"))
        return Error("Give patch, relative or both");
    return update_batch_operations(targets, arguments);
}

// New entities without a position go to the edit camera's target.
void place_at_camera_target(JsonArray& operations, Vec3 target) {
    // This runs on the finished list, so a create inside object.batch gets the same default
    // position as object.create. Operations of other kinds, and creates whose `object` is not an
    // object, are left as they are.
    for (JsonValue& operation : operations) {
        const JsonValue* op = object_member(operation, "op");
        if (!op || op->kind() != JsonValue::Kind::kString || op->as_string() != "create") continue;
        JsonValue* object = operation.as_object().find("object");
        if (object == nullptr || object->kind() != JsonValue::Kind::kObject) continue;
        JsonMap& fields = object->as_object();
        // The insertion has to come before the lookup below, which dereferences its result without
        // a null test. An existing transform that has only a rotation keeps it and gains a
        // position.
        if (!fields.contains("transform")) fields.insert_or_assign("transform", JsonMap());
        JsonValue& transform = *fields.find("transform");
        if (transform.kind() != JsonValue::Kind::kObject || transform.as_object().contains("position"))
            continue;
        transform.as_object().insert_or_assign(
            "position",
            JsonArray{JsonValue(static_cast<double>(target.x)), JsonValue(static_cast<double>(target.y)),
                      JsonValue(static_cast<double>(target.z))});
    }
}

}  // namespace

Result<JsonValue> object_edit_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    JsonArray operations = ZEREL_TRY(edit_operations(arguments));
    place_at_camera_target(operations, app.camera.target);
    const GenerationContext context = generation_context(app.project_root, app.scene_path);
    ObjectBatchResult done = ZEREL_TRY(run_object_batch(scene, operations, context));
    // The scene is replaced only after the whole batch has succeeded. ZEREL_TRY leaves the
    // function on an error, so a failed operation leaves `scene` as it was.
    scene = std::move(done.scene);
    JsonMap answer;
    answer.insert_or_assign("results", std::move(done.results));
    return JsonValue(std::move(answer));
}

Result<JsonValue> prefab_instantiate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    const JsonValue* path = object_member(arguments, "path");
    std::string_view text =
        path && path->kind() == JsonValue::Kind::kString ? std::string_view(path->as_string()) : "";
    Vec3 position = app.camera.target;
    if (const JsonValue* given = object_member(arguments, "position");
        given && given->kind() == JsonValue::Kind::kArray) {
        const JsonArray& items = given->as_array();
        // Numbers are stored by kind, so 1.5, 2 and -2 arrive as kFloat, kUnsigned and kNegative.
        // Without the two integer branches, whole numbers would be placed at 0.
        for (int axis = 0; axis < 3 && axis < static_cast<int>(items.size()); ++axis) {
            const JsonValue& item = items[static_cast<size_t>(axis)];
            position[axis] =
                item.kind() == JsonValue::Kind::kFloat      ? static_cast<float>(item.as_float())
                : item.kind() == JsonValue::Kind::kUnsigned ? static_cast<float>(item.as_unsigned())
                : item.kind() == JsonValue::Kind::kNegative ? static_cast<float>(item.as_negative())
                                                            : 0.0f;
        }
    }
    std::optional<uint32_t> parent;
    if (const JsonValue* given = object_member(arguments, "parent");
        given && given->kind() == JsonValue::Kind::kUnsigned) {
        parent = static_cast<uint32_t>(given->as_unsigned());
    }
    std::optional<uint32_t> root =
        ZEREL_TRY(instantiate_prefab(app.project_root, scene, text, position, parent));
    return placement_answer(app, scene, root);
}

}  // namespace zerel
