// Evaluating a generator record: op lookup, the input and parameter checks,
// the request, and the op's output with the meshes it registered.
#pragma once

#include <cstdint>

#include "core/records/generator.h"
#include "core/result.h"
#include "procgen/ops/op_output.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

// Changes nothing and writes no file. The record need not be the node's own.
Result<OpOutput> evaluate_generator_node(const Scene& scene, const GenerationContext& context, uint32_t node,
                                         const Generator& generator);

}  // namespace zerel
