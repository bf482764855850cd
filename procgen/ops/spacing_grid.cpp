// The row test of the scatter spacing grid.
#include "procgen/ops/spacing_grid.h"

#include <cmath>

namespace zerel {

bool scatter_area_too_close(const SpacingGrid& grid, Vec2 candidate, SpacingCell cell, float min_distance,
                            int dz) {
    if (grid.empty()) return false;
    // Cells are min_distance wide, so a closer position can only lie in the candidate's cell or a
    // neighbour; the caller covers the other rows through dz.
    for (int dx = -1; dx <= 1; ++dx) {
        auto found = grid.find(SpacingCell{cell.x + dx, cell.z + dz});
        if (found == grid.end()) continue;
        const float ex = found->second.x - candidate.x;
        // The stored Vec2 keeps Z in its y.
        const float ez = found->second.y - candidate.y;
        // The comparison is strict: a position exactly min_distance away does not block the
        // candidate.
        if (min_distance > std::sqrt(ex * ex + ez * ez)) return true;
    }
    return false;
}

bool scatter_surface_too_close(const SpacingGrid& grid, Vec3 candidate, SpacingCell cell, float min_distance,
                               int dz) {
    return scatter_area_too_close(grid, Vec2{candidate.x, candidate.z}, cell, min_distance, dz);
}

}  // namespace zerel
