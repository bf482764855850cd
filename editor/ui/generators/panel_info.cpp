// The generator panel information and the operations of its buttons.
#include "editor/ui/generators/panel_info.h"

#include <fmt/format.h>

#include "editor/app/editor_app.h"
#include "editor/command/query_builders.h"
#include "procgen/eval/capture_overrides.h"
#include "procgen/eval/generator_graph.h"

namespace zerel {

namespace {

// Gathers what the generator panel shows about one entity and builds the JSON operations its
// buttons record. generator_panel_info picks the kind of information from the data the entity
// carries and leaves the scan of the scene to node_info. The builders start from an object with
// "id" and "op" and add further keys where needed; they return data and change nothing themselves.
JsonValue operation(std::string_view op, uint32_t id) {
    JsonMap value;
    value.insert_or_assign("id", id);
    value.insert_or_assign("op", std::string(op));
    return value;
}

// The caller must have checked that node.generator is set, as it is dereferenced below.
GeneratorNodeInfo node_info(const EditorApp& app, const Object& node) {
    const Scene& scene = app.scene;
    GeneratorNodeInfo info;
    info.stale_reason = generator_stale_reason(scene, node.id);
    for (const Object& object : scene.objects) {
        const bool own_output = object.generated && object.generated->node == node.id;
        if (own_output) ++info.output_count;
        // The node itself and its own outputs are not offered as inputs, which keeps a node from
        // being bound to something it produces.
        if (object.id == node.id || own_output) continue;
        info.entity_choices.push_back({object.name, object.id, object.generator.has_value()});
    }
    // The values being evaluated: the running preview's, with the edits waiting after it on top.
    const auto merge_entry = [&](const std::vector<GeneratorPatch>& entries) {
        // At most one entry per list is used, the first with this node's id. The first list that
        // has one supplies the patch, and a later one is merged over it.
        for (const GeneratorPatch& entry : entries) {
            if (entry.id != node.id) continue;
            if (info.pending_patch) {
                merge_json(*info.pending_patch, entry.patch);
            } else {
                info.pending_patch = entry.patch;
            }
            break;
        }
    };
    // The order matters: the waiting edits are merged second, so they win where both set the same
    // field.
    if (app.generator_preview) merge_entry(app.generator_preview->patches);
    if (app.pending_generator_patches) merge_entry(*app.pending_generator_patches);
    info.override_count = override_count(*node.generator);
    info.editing_points = app.edit_points.on && app.edit_points.id == node.id;
    return info;
}

}  // namespace

std::optional<std::string> generator_stale_reason(const Scene& scene, uint32_t id) {
    // A string verdict is the reason for being stale; any other kind means fresh.
    JsonValue verdict = generator_node_freshness(scene, id);
    if (verdict.kind() != JsonValue::Kind::kString) return std::nullopt;
    return verdict.as_string();
}

std::optional<GeneratorPanelInfo> generator_panel_info(const EditorApp& app, uint32_t id) {
    const Object* object = find_entity(app.scene, id);
    if (object == nullptr) return std::nullopt;
    // The checks run from baked over generator to generated, so an entity with several of these is
    // reported as the first.
    if (object->baked) return BakedInfo{object->baked->generator.op, object->baked->keys.size()};
    if (object->generator) return node_info(app, *object);
    if (object->generated) {
        const GeneratedTag& tag = *object->generated;
        const Object* node = find_entity(app.scene, tag.node);
        // If the node no longer exists the name is left empty, but its id is still passed on.
        return GeneratedInfo{node != nullptr ? node->name : std::string(), tag.key,
                             generated_output_edited_fields(app.scene, *object), tag.node};
    }
    return std::nullopt;
}

JsonValue regenerate_operation(uint32_t node) { return operation("regenerate", node); }
JsonValue bake_operation(uint32_t node) { return operation("bake", node); }
// Without a "key" the operation covers the whole node; reset_override_operation adds one to name a
// single output.
JsonValue reset_overrides_operation(uint32_t node) { return operation("reset_override", node); }
JsonValue detach_operation(uint32_t output) { return operation("detach", output); }

JsonValue reset_override_operation(uint32_t node, const std::string& key) {
    JsonValue value = operation("reset_override", node);
    value.as_object().insert_or_assign("key", key);
    return value;
}

// For node 5 and all_frozen false this gives {"id": 5, "op": "update", "patch": {"generator":
// {"frozen": true}}}.
JsonValue freeze_operation(bool all_frozen, uint32_t node) {
    JsonMap generator;
    generator.insert_or_assign("frozen", !all_frozen);
    JsonMap patch;
    patch.insert_or_assign("generator", std::move(generator));
    JsonValue value = operation("update", node);
    value.as_object().insert_or_assign("patch", std::move(patch));
    return value;
}

// An empty selection gives an empty array.
JsonArray node_operations(std::span<const uint32_t> nodes, JsonValue (*build)(uint32_t)) {
    JsonArray operations;
    for (uint32_t node : nodes) operations.push_back(build(node));
    return operations;
}

// Separate from node_operations because freeze_operation needs the flag as well and so does not
// fit the build signature.
JsonArray freeze_operations(std::span<const uint32_t> nodes, bool all_frozen) {
    JsonArray operations;
    for (uint32_t node : nodes) operations.push_back(freeze_operation(all_frozen, node));
    return operations;
}

GeneratorActionsState generator_actions_state(bool any_frozen, bool all_frozen, bool multi,
                                              size_t override_count) {
    GeneratorActionsState state;
    state.regenerate = !any_frozen;
    state.freeze_label = all_frozen ? "Unfreeze" : "Freeze";
    // For several nodes the count is ignored, so the button is enabled even if none has overrides;
    // one frozen node disables it in both cases.
    state.reset_overrides = multi ? !any_frozen : override_count != 0 && !any_frozen;
    state.reset_label = multi ? "Reset overrides" : fmt::format("Reset overrides ({})", override_count);
    return state;
}

}  // namespace zerel
