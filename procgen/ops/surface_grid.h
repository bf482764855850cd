// The visible triangles of a surface entity and its descendants in the
// caller's space, bucketed on a square grid over X and Z for the surface
// scatter op's height lookups.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/vec.h"
#include "core/result.h"

namespace zerel {

struct OpRequest;

struct SurfaceGrid {
    std::vector<std::array<Vec3, 3>> triangles;
    // resolution x resolution lists of triangle indices; row r (Z), column c (X)
    // at r * resolution + c.
    std::vector<std::vector<uint32_t>> cells;
    Vec2 origin;     // smallest X and Z
    Vec2 cell_size;  // at least 0.0001 on each axis
    uint32_t resolution = 1;

    // Mesh parts and unit cubes of the visible, not collision-only entities,
    // each placement (base and instances) placed by world matrix then `matrix`.
    static Result<SurfaceGrid> build(const OpRequest& request, uint32_t surface, const Mat4& matrix);
};

}  // namespace zerel
