// The positions the scatter ops have accepted, one per square cell of side
// min_distance over X and Z, and the row test that keeps new candidates at
// least min_distance away from them.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/math/vec.h"

namespace zerel {

struct SpacingCell {
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const SpacingCell&) const = default;
};

struct SpacingCellHash {
    size_t operator()(const SpacingCell& cell) const {
        return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(cell.x)) << 32) |
                                     static_cast<uint32_t>(cell.z));
    }
};

// Cell to the accepted position (x, z) inside it.
using SpacingGrid = std::unordered_map<SpacingCell, Vec2, SpacingCellHash>;

// Whether row cell.z + dz (cells x - 1, x, x + 1) holds a position closer
// than min_distance to the candidate (x, z). Ops ask for dz = -1, 0, +1.
bool scatter_area_too_close(const SpacingGrid& grid, Vec2 candidate, SpacingCell cell, float min_distance,
                            int dz);
// The same for a point on a surface; its height does not count.
bool scatter_surface_too_close(const SpacingGrid& grid, Vec3 candidate, SpacingCell cell, float min_distance,
                               int dz);

}  // namespace zerel
