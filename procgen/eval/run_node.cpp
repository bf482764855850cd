// Run, reset and bake of one generator node.
#include "procgen/eval/run_node.h"

#include "core/scene/scene.h"
#include "procgen/eval/apply_node.h"
#include "procgen/eval/capture_overrides.h"
#include "procgen/eval/generator_graph.h"

namespace zerel {

// Each operation here works on a copy of the node's generator record. Run and reset refuse a
// frozen record, capture the overrides, put them into the copy and hand it to
// apply_generator_node; they differ in which overrides survive. Bake runs no op: it strips the
// tags from the outputs and keeps the copied record together with the output keys, so the node
// stops being a generator.
Result<RunSummary> run_generator_node(Scene& scene, const GenerationContext& context, uint32_t node,
                                      const std::optional<Generator>& producing) {
    Generator record = *ZEREL_TRY(find_generator_node(scene, node));
    if (record.frozen) return make_error("Generator {} is frozen; unfreeze it to regenerate", node);
    CapturedOverrides captured = capture_overrides(scene, context, node, producing ? *producing : record);
    record.overrides = std::move(captured.overrides);
    RunSummary summary;
    summary.outputs = ZEREL_TRY(apply_generator_node(scene, context, node, std::move(record)));
    // Looked up again because `record` was moved away; this counts the overrides stored after the
    // apply.
    summary.overrides = override_count(*ZEREL_TRY(find_generator_node(scene, node)));
    summary.pinned = std::move(captured.pinned);
    return summary;
}

Result<size_t> reset_generator_overrides(Scene& scene, const GenerationContext& context, uint32_t node,
                                         const std::optional<std::string>& key) {
    Generator record = *ZEREL_TRY(find_generator_node(scene, node));
    if (record.frozen) return make_error("Generator {} is frozen; unfreeze it to reset overrides", node);
    std::map<std::string, Override> overrides = capture_overrides(scene, context, node, record).overrides;
    const size_t before = overrides.size();
    std::erase_if(overrides, [&](const auto& entry) {
        // The added slash keeps similar names apart: key "wall" drops "wall" and "wall/2" but
        // leaves "wall2".
        if (key) return entry.first == *key || entry.first.starts_with(*key + "/");
        return entry.second.kind != Override::Kind::Detached;
    });
    const size_t removed = before - overrides.size();
    record.overrides = std::move(overrides);
    ZEREL_TRY(apply_generator_node(scene, context, node, std::move(record)));
    return removed;
}

Result<size_t> bake_generator_node(Scene& scene, uint32_t node) {
    Generator record = *ZEREL_TRY(find_generator_node(scene, node));
    std::map<uint32_t, std::string> keys;
    for (Object& object : scene.objects) {
        if (object.generated && object.generated->node == node) {
            // The key is moved out before the tag holding it is reset.
            keys[object.id] = std::move(object.generated->key);
            object.generated.reset();
        }
    }
    const size_t count = keys.size();
    Object* node_object = find_entity(scene, node);
    // `record` is a copy, so clearing the generator leaves it whole for the Baked entry below.
    node_object->generator.reset();
    node_object->baked = Baked{std::move(record), std::move(keys)};
    return count;
}

// Taken by value so that the pinned strings can be moved into the JSON array.
JsonValue regeneration_summary(uint32_t node, RunSummary summary) {
    JsonArray pinned(std::make_move_iterator(summary.pinned.begin()),
                     std::make_move_iterator(summary.pinned.end()));
    return JsonValue(JsonMap::from_members({
        {"id", JsonValue(node)},
        {"outputs", JsonValue(summary.outputs)},
        {"overrides", JsonValue(summary.overrides)},
        {"pinned", JsonValue(std::move(pinned))},
    }));
}

}  // namespace zerel
