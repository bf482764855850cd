// A generator node's inputs from the selection, and its creation in one undo step.
#include "editor/command/generator_create.h"

#include <algorithm>

#include "core/scene/object_lookup.h"
#include "editor/app/editor_app.h"
#include "editor/command/generator_results.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {

namespace {

// Fills a generator op's "source" and "surface" inputs from the selected entities and creates the
// node at the camera target with a one-operation batch. What the op declares decides which
// entities are needed, and the back of the selection is the primary. If the selection cannot
// supply them, nothing is created and no message is shown here.
bool has_entity_input(const GeneratorOp& op, std::string_view name) {
    for (const ParamSpec& spec : op.params())
        if (spec.kind.type == ParamType::Entity && spec.name == name) return true;
    return false;
}

// An existing entity that is not a generator node can feed a source.
bool usable_source(const Scene& scene, uint32_t id) {
    if (id == kPlayerSpawnMarker) return false;
    const Object* object = find_object(scene.objects, id);
    return object && !object->generator;
}

}  // namespace

// An empty map and nullopt mean different things: the first says that the op needs neither input
// and can be created without a selection, the second that the op is unknown or the selection does
// not fit.
std::optional<JsonMap> generator_inputs_from_selection(const EditorApp& app, std::string_view name) {
    Result<const GeneratorOp*> op = find_generator_op(name);
    if (!op.ok()) return std::nullopt;
    const bool source = has_entity_input(**op, "source");
    const bool surface = has_entity_input(**op, "surface");
    JsonMap inputs;
    if (!source && !surface) return inputs;
    if (app.selection.empty()) return std::nullopt;
    const uint32_t primary = app.selection.back();
    // With both inputs the primary is the surface and the first other usable entity is the source:
    // selecting 4 and then 9 gives source 4 and surface 9. If 4 is a generator node it is passed
    // over, while the surface may be one.
    if (source && surface) {
        if (primary == kPlayerSpawnMarker || !find_object(app.scene.objects, primary)) return std::nullopt;
        auto other = std::find_if(app.selection.begin(), app.selection.end(),
                                  [&](uint32_t id) { return id != primary && usable_source(app.scene, id); });
        if (other == app.selection.end()) return std::nullopt;
        inputs.insert_or_assign("source", uint64_t{*other});
        inputs.insert_or_assign("surface", uint64_t{primary});
        return inputs;
    }
    if (source) {
        if (!usable_source(app.scene, primary)) return std::nullopt;
        inputs.insert_or_assign("source", uint64_t{primary});
        return inputs;
    }
    // A lone surface need not be the primary: the first selected entity that exists is taken, so a
    // spawn marker or a stale id is skipped over.
    auto other = std::find_if(app.selection.begin(), app.selection.end(), [&](uint32_t id) {
        return id != kPlayerSpawnMarker && find_object(app.scene.objects, id);
    });
    if (other == app.selection.end()) return std::nullopt;
    inputs.insert_or_assign("surface", uint64_t{*other});
    return inputs;
}

void create_generator_from_selection(EditorApp& app, std::string_view op) {
    std::optional<JsonMap> inputs = generator_inputs_from_selection(app, op);
    if (!inputs) return;
    const Vec3 target = app.camera.target;
    JsonMap operation;
    operation.insert_or_assign("op", "generator_create");
    operation.insert_or_assign("generator", std::string(op));
    operation.insert_or_assign("inputs", std::move(*inputs));
    operation.insert_or_assign("position", JsonArray{JsonValue(double(target.x)), JsonValue(double(target.y)),
                                                     JsonValue(double(target.z))});
    std::optional<JsonArray> results = handle_generator_action(
        app, GeneratorAction{GeneratorAction::Batch{JsonArray{JsonValue(std::move(operation))}}});
    // The node is selected only if the batch reported an object with an unsigned id; otherwise the
    // selection stays as it was.
    if (!results || results->empty() || (*results)[0].kind() != JsonValue::Kind::kObject) return;
    const JsonValue* id = (*results)[0].as_object().find("id");
    if (!id || id->kind() != JsonValue::Kind::kUnsigned || id->as_unsigned() > kPlayerSpawnMarker) return;
    const uint32_t node = static_cast<uint32_t>(id->as_unsigned());
    app.selection = {node};
    app.hierarchy_expanded.insert(node);
}

}  // namespace zerel::editor
