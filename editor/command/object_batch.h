// The object batch executor: the one engine through which commands change
// entities. It applies an ordered list of operations to a copy of a scene and
// returns the changed copy with one result per operation, or one error and
// nothing. It never commits.
#pragma once

#include <span>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/scene.h"

namespace zerel {

struct GenerationContext;

struct ObjectBatchResult {
    Scene scene;
    JsonArray results;  // one object per operation, in operation order
};

Result<ObjectBatchResult> run_object_batch(const Scene& scene, std::span<const JsonValue> operations,
                                           const GenerationContext& context);

}  // namespace zerel
