// Taking one output out of its node's control, and making a baked node a
// live generator again with its former outputs and their edits.
#pragma once

#include <cstdint>

#include "core/records/object.h"
#include "core/result.h"
#include "procgen/eval/run_node.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

// The object's former tag; its node records the key as detached.
Result<GeneratedTag> detach_generated_output(Scene& scene, uint32_t id);

// Re-tags the baked objects the baked record still yields, restores the
// record (not frozen) and runs the node with it as the producing record.
Result<RunSummary> restore_baked_generator(Scene& scene, const GenerationContext& context, uint32_t node);

}  // namespace zerel
