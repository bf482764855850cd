// Detaching outputs and restoring baked generators.
#include "procgen/eval/detach_restore.h"

#include <unordered_map>

#include "core/scene/scene.h"
#include "procgen/eval/evaluate_node.h"
#include "procgen/eval/generator_graph.h"

namespace zerel {

// Moves objects out of and back under a node's control through the tag an output carries and the
// overrides its node keeps. Detaching clears the tag and leaves a marker under the key; restoring
// evaluates the baked record for base hashes, re-tags the matching children, then runs the node.
// In both, lookups and evaluation precede the first change, so an error from them leaves the scene
// as it was.
Result<GeneratedTag> detach_generated_output(Scene& scene, uint32_t id) {
    Object* object = find_entity(scene, id);
    if (object == nullptr) return make_error("Entity {} not found", id);
    if (!object->generated) return make_error("Entity {} is not a generated output", id);
    Object* node = find_entity(scene, object->generated->node);
    if (node == nullptr || !node->generator) return Error("Output's generator not found");
    GeneratedTag tag = *object->generated;
    std::map<std::string, Override>& overrides = node->generator->overrides;
    // The slash limits the match to keys below this one: for "tree", "tree/leaf" goes but "tree2"
    // stays.
    const std::string prefix = tag.key + "/";
    std::erase_if(overrides, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    overrides[tag.key] = Override{Override::Kind::Detached, JsonValue()};
    object->generated.reset();
    return tag;
}

Result<RunSummary> restore_baked_generator(Scene& scene, const GenerationContext& context, uint32_t node) {
    const Object* node_object = find_entity(scene, node);
    if (node_object == nullptr) return make_error("Entity {} not found", node);
    if (!node_object->baked) return make_error("{} is not a baked generator", node_object->name);
    // Copied, because resetting `baked` below destroys the original while the record is still
    // needed.
    const Generator record = node_object->baked->generator;
    const std::map<uint32_t, std::string> keys = node_object->baked->keys;

    OpOutput output = ZEREL_TRY(evaluate_generator_node(scene, context, node, record));
    std::unordered_map<std::string, uint64_t> bases;
    for (const Item& item : output.items) bases[item.key] = object_content_hash(item.object);
    output = OpOutput{};

    for (const auto& [id, key] : keys) {
        auto base = bases.find(key);
        if (base == bases.end()) continue;
        Object* object = find_entity(scene, id);
        if (object == nullptr || object->parent != node || object->generated) continue;
        // The base is the hash of the fresh item, not of the object as it stands, so a child
        // changed while baked differs from it.
        object->generated = GeneratedTag{node, key, base->second};
    }
    Object* restored = find_entity(scene, node);
    restored->baked.reset();
    restored->generator = record;
    restored->generator->frozen = false;
    return run_generator_node(scene, context, node, record);
}

}  // namespace zerel
