// The generator node record: the recipe of a procedural generator held by an
// Empty object (or by the Baked record of a baked group).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/json/json_value.h"

namespace zerel {

// A hand edit of one generator output.
struct Override {
    enum class Kind : uint8_t { Patch, Deleted, Detached };

    Kind kind = Kind::Deleted;
    JsonValue patch;  // the recorded edits of a Patch; null otherwise

    bool operator==(const Override&) const = default;
};

struct Generator {
    std::string op;
    uint32_t op_version = 0;
    uint64_t seed = 0;
    // Maps keep their keys in byte order.
    JsonMap params;
    std::map<std::string, uint32_t> inputs;
    std::map<std::string, Override> overrides;
    uint64_t stamp = 0;
    bool frozen = false;

    bool operator==(const Generator&) const = default;
};

}  // namespace zerel
