// Creating a generator node: named after its op, placed beside the entity it
// works on, and evaluated for the first time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/json_value.h"
#include "core/math/vec.h"
#include "core/result.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

struct NodeCreateRequest {
    std::string op;
    std::optional<std::string> name;
    std::optional<Vec3> position;
    std::map<std::string, uint32_t> inputs;
    JsonMap params;
    uint64_t seed = 0;
};

// The new node's id. A "source" input is hidden and the node placed right
// after it (after a "surface" input when there is one).
Result<uint32_t> create_generator_node(Scene& scene, const GenerationContext& context,
                                       NodeCreateRequest request);

}  // namespace zerel
