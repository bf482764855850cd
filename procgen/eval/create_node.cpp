// Creating a generator node.
#include "procgen/eval/create_node.h"

#include <algorithm>
#include <unordered_set>

#include "core/scene/scene.h"
#include "procgen/eval/apply_node.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/ops/generator_op.h"

namespace zerel {

namespace {

// The label, a blank and the smallest n from 1 whose text no object name
// with that prefix ends in.
std::string next_node_name(const Scene& scene, const std::string& label) {
    const std::string prefix = label + " ";
    std::unordered_set<std::string_view> suffixes;
    for (const Object& object : scene.objects) {
        if (object.name.starts_with(prefix))
            suffixes.insert(std::string_view(object.name).substr(prefix.size()));
    }
    // Suffixes are compared as text: with "Rock 1", "Rock 3" and "Rock 02" in the scene, the label
    // "Rock" gives "Rock 2". The loop ends because the set of suffixes is finite.
    for (uint64_t n = 1;; ++n) {
        std::string text = std::to_string(n);
        if (!suffixes.contains(text)) return prefix + text;
    }
}

// An id that is not in the scene yields the size of the object list, so callers pass ids known to
// exist.
size_t position_of(const Scene& scene, uint32_t id) {
    auto found = std::find_if(scene.objects.begin(), scene.objects.end(),
                              [id](const Object& object) { return object.id == id; });
    return static_cast<size_t>(found - scene.objects.begin());
}

}  // namespace

Result<uint32_t> create_generator_node(Scene& scene, const GenerationContext& context,
                                       NodeCreateRequest request) {
    const GeneratorOp* op = ZEREL_TRY(find_generator_op(request.op));
    // Each input is checked before the scene is touched, and the unchecked find_entity results
    // further down rely on it.
    for (const auto& [name, id] : request.inputs) {
        const Object* entity = find_entity(scene, id);
        if (entity == nullptr) return make_error("Input {} entity {} not found", name, id);
        if (name == "source" && entity->generator) return Error("A generator node cannot be a source");
    }

    const auto source = request.inputs.find("source");
    const auto surface = request.inputs.find("surface");
    if (source != request.inputs.end() &&
        find_entity(scene, source->second)->primitive == PrimitiveKind::Empty &&
        !request.params.contains("mode")) {
        // The default for an empty source is added only if the op declares a "mode" param; a mode
        // given in the request has already ruled this branch out.
        const std::vector<ParamSpec> specs = op->params();
        if (std::any_of(specs.begin(), specs.end(),
                        [](const ParamSpec& spec) { return spec.name == "mode"; })) {
            request.params.insert_or_assign("mode", JsonValue("entities"));
        }
    }

    std::optional<uint32_t> placement;
    // The surface takes precedence over the source. Either one supplies both position and parent,
    // so a requested position counts only when neither input is given.
    if (surface != request.inputs.end()) {
        placement = surface->second;
    } else if (source != request.inputs.end()) {
        placement = source->second;
    }
    Vec3 position = request.position.value_or(Vec3{0.0f, 0.0f, 0.0f});
    std::optional<uint32_t> parent;
    if (placement) {
        const Object* entity = find_entity(scene, *placement);
        position = entity->transform.position;
        parent = entity->parent;
    }

    const std::string name = request.name ? *request.name : next_node_name(scene, op->label());
    const uint32_t id = ZEREL_TRY(scene.add_empty(name));
    if (placement) {
        // The new empty sits at the back of the list and is moved to just behind the placement
        // entity: A, S, B, N becomes A, S, N, B when S is the placement.
        Object added = std::move(scene.objects.back());
        scene.objects.pop_back();
        const size_t after = position_of(scene, *placement) + 1;
        scene.objects.insert(scene.objects.begin() + static_cast<std::ptrdiff_t>(after), std::move(added));
    }
    // Looked up only now, because the insertion can move objects and invalidate earlier pointers.
    Object* node = find_entity(scene, id);
    node->parent = parent;
    node->transform.position = position;
    // The source iterator points into request.inputs, so this has to happen before the inputs are
    // moved into the record.
    if (source != request.inputs.end()) find_entity(scene, source->second)->visible = false;

    Generator generator;
    generator.op = std::move(request.op);
    generator.op_version = op->version();
    generator.seed = request.seed;
    generator.params = std::move(request.params);
    generator.inputs = std::move(request.inputs);
    // The record is handed over as an argument and not set on the node here; apply_generator_node
    // resolves its params, stamps it and stores it once the outputs are placed.
    ZEREL_TRY(apply_generator_node(scene, context, id, std::move(generator)));
    return id;
}

}  // namespace zerel
