// Regenerating, after an edit, the generator nodes the edit made stale, in
// dependency order, so that outputs follow their inputs through chains.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

// Re-runs every node that was current in `before` and is stale in `scene`;
// gives their ids in the order they ran.
Result<std::vector<uint32_t>> regenerate_stale_generators(Scene& scene, const GenerationContext& context,
                                                          const Scene& before);

// Stored op version equal to the op's and stored stamp equal to a fresh one.
bool generator_node_is_current(const Scene& scene, uint32_t node);

}  // namespace zerel
