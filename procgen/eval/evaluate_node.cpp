// One evaluation of a generator record.
#include "procgen/eval/evaluate_node.h"

#include "core/scene/scene.h"
#include "procgen/ops/generator_op.h"
#include "procgen/params/param_resolution.h"

namespace zerel {

// Runs the op of a record against a read-only scene, stopping at the first step that fails:
// lookup, input check, parameter resolution or the op itself.
Result<OpOutput> evaluate_generator_node(const Scene& scene, const GenerationContext& context, uint32_t node,
                                         const Generator& generator) {
    const GeneratorOp* op = ZEREL_TRY(find_generator_op(generator.op));
    const std::vector<ParamSpec> specs = op->params();
    ZEREL_TRY(check_generator_inputs(specs, generator.inputs));
    const Params params = ZEREL_TRY(resolve_generator_params(specs, generator.params));
    // The request carries the record's own inputs and seed, so a record other than the node's
    // current one can be evaluated under its id.
    OpRequest request{scene, generator.inputs, context, generator.seed, node, {}};
    OpOutput output = ZEREL_TRY(op->evaluate(request, params));
    // Only meshes registered through the request count.
    output.meshes = std::move(request.meshes);
    return output;
}

}  // namespace zerel
