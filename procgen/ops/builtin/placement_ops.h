// The placements of the copying ops: grid, array and radial lay copies out by
// rule; area scatter and surface scatter at seeded random points. Each op
// hands its placements to placement_output.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "procgen/ops/op_output.h"
#include "procgen/params/params.h"

namespace zerel {

inline constexpr int64_t kMaxGridCopies = 65536;
inline constexpr int64_t kMaxScatterCells = 1048576;

// Copies on a lattice from the node's origin, keys "x{}.z{}" (layer 0) or "x{}.y{}.z{}".
Result<std::vector<Placement>> grid_placements(const Params& params, uint64_t seed);
// Item i offset, turned and scaled i times; keys "i{}".
std::vector<Placement> array_placements(const Params& params);
// Copies around a circle or arc; keys "r{}".
std::vector<Placement> radial_placements(const Params& params);
// Seeded points over a rectangle, at least min_distance apart; keys "c{x}.{z}", sorted.
Result<std::vector<Placement>> scatter_area_placements(const Params& params, uint64_t seed);
// Seeded points dropped onto the "surface" input, in node space.
Result<std::vector<Placement>> scatter_surface_placements(const OpRequest& request, const Params& params);

}  // namespace zerel
