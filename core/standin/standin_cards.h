// The cards of a stand-in: the part's visible surface sampled into a point
// cloud (streamed, never stored: a triangle may give 33,153 candidates), and
// the planar cards or the closed shell fitted around that cloud.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/math/vec.h"
#include "core/result.h"
#include "core/standin/standin_texels.h"
#include "core/standin/standin_tree.h"

namespace zerel {

enum class StandInKind : uint8_t { Planes, Shell };

// The sampling step of a part: max(largest box edge, 0.000001) / 200.
float surface_sample_step(std::span<const MeshVertex> vertices);

struct PointCloudBox {
    Vec3 min;
    Vec3 max;
    uint64_t count = 0;
};

// The passes over the cloud below run on `workers` threads (1..=8), each over
// a consecutive run of triangles, and combine the runs in order, so the result
// does not depend on the number of workers.

// The box and the size of the cloud.
Result<PointCloudBox> surface_point_box(const StandInTriangleTree& tree, float step, unsigned workers);

// Card triangles a layout gives: 2 x columns x rows summed over its charts.
uint64_t standin_card_triangles(StandInKind kind, uint32_t around, uint32_t along);

// Vertical cards then horizontal slices around the cloud.
Result<std::vector<StandInChart>> fit_planar_cards(const StandInTriangleTree& tree, float step,
                                                   const PointCloudBox& box, uint32_t vertical,
                                                   uint32_t horizontal, unsigned workers);

// One shell chart of `sectors` x `bands` + 1 quads, closed at the top by an apex row.
Result<StandInChart> fit_shell(const StandInTriangleTree& tree, float step, const PointCloudBox& box,
                               uint32_t sectors, uint32_t bands, unsigned workers);

}  // namespace zerel
