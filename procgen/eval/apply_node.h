// Applying a generator record: evaluate it, write its meshes, stamp it, turn
// its items into objects (overrides merged, ids kept by output key, bases
// remembered) and put them in place of the node's previous outputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records/generator.h"
#include "core/result.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

// The number of objects placed. On success `generator`, with its resolved
// params, new stamp and op version, is the node's record; on failure the
// scene is as it was (except for orphans already re-parented).
Result<size_t> apply_generator_node(Scene& scene, const GenerationContext& context, uint32_t node,
                                    Generator generator);

}  // namespace zerel
