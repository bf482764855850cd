// Welding of a part's vertices under two identities: the whole vertex (all 16
// components) and the position alone. Negative zero welds with positive zero;
// nothing else is rounded. Numbering depends only on vertex order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model/model_asset.h"

namespace zerel {

struct PositionWelding {
    std::vector<uint32_t> position_of;   // per vertex: its position id
    std::vector<uint32_t> first_vertex;  // per position id: the first vertex with that position
};

// Position ids 0, 1, 2, ... in the order of each position's first vertex.
PositionWelding weld_positions(std::span<const MeshVertex> vertices);

// Per vertex: the first vertex, in vertex order, equal to it in all 16
// components, given the vertices' position welding.
std::vector<uint32_t> weld_vertices(std::span<const MeshVertex> vertices, const PositionWelding& positions);

}  // namespace zerel
