// Vose's alias table: constant-time selection of a light in proportion to its
// power. The GPU draws u = random × N, takes slot ⌊u⌋ and its alias when
// fract(u) ≥ the threshold.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zerel {

struct AliasSlot {
    float threshold = 1.0f;
    uint32_t alias = 0;

    bool operator==(const AliasSlot&) const = default;
};

// One slot per power; negative powers count as 0, and when no power is
// positive every slot keeps (1.0, itself).
std::vector<AliasSlot> build_alias_table(std::span<const float> powers);

}  // namespace zerel
