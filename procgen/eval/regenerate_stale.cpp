// Stale-node regeneration after an edit.
#include "procgen/eval/regenerate_stale.h"

#include "core/scene/scene.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/eval/run_node.h"
#include "procgen/ops/generator_op.h"

namespace zerel {

// Reruns the nodes that an edit has made stale, by comparing each node's stored stamp with one
// computed afresh, in the scene before the edit and after it. Any failure while checking, be it a
// missing node, an unknown op or a stamp error, counts as not current.
bool generator_node_is_current(const Scene& scene, uint32_t node) {
    Result<const Generator*> generator = find_generator_node(scene, node);
    if (!generator) return false;
    Result<const GeneratorOp*> op = find_generator_op((*generator)->op);
    if (!op || (*op)->version() != (*generator)->op_version) return false;
    Result<uint64_t> stamp = generator_stamp(scene, **generator);
    return stamp && *stamp == (*generator)->stamp;
}

Result<std::vector<uint32_t>> regenerate_stale_generators(Scene& scene, const GenerationContext& context,
                                                          const Scene& before) {
    // Upstream nodes come first, so each check below already sees the results of the reruns before
    // it.
    const std::vector<uint32_t> order = ZEREL_TRY(generator_order(scene));
    std::vector<uint32_t> rerun;
    for (uint32_t id : order) {
        const Object* object = find_entity(scene, id);
        if (object == nullptr || !object->generator || object->generator->frozen) continue;
        if (!find_generator_op(object->generator->op)) continue;
        if (generator_node_is_current(scene, id)) continue;
        // A node that was stale before the edit, or did not exist then, is left as it is.
        if (!generator_node_is_current(before, id)) continue;
        // Copied, because the run may change the object list and leave `object` dangling.
        const std::string name = object->name;
        Result<RunSummary> run = run_generator_node(scene, context, id);
        // Stops at the first failure; nodes rerun earlier in the loop keep their new outputs.
        if (!run)
            return std::move(run).error().context(
                fmt::format("Regenerating {} after an upstream change", name));
        rerun.push_back(id);
    }
    return rerun;
}

}  // namespace zerel
