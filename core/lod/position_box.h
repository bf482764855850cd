// The per-axis box of a part's vertex positions, in f32 as the vertices hold them.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "core/model/model_asset.h"

namespace zerel {

struct PositionBox {
    std::array<float, 3> low{0, 0, 0};  // zeros when there are no vertices
    std::array<float, 3> high{0, 0, 0};

    float extent(int axis) const { return high[axis] - low[axis]; }
};

inline PositionBox position_box(std::span<const MeshVertex> vertices) {
    PositionBox box;
    if (vertices.empty()) return box;
    box.low = box.high = vertices[0].position;
    for (const MeshVertex& vertex : vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            box.low[axis] = std::min(box.low[axis], vertex.position[axis]);
            box.high[axis] = std::max(box.high[axis], vertex.position[axis]);
        }
    }
    return box;
}

}  // namespace zerel
