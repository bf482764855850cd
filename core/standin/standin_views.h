// The view comparison of a stand-in with its source part: both are ray-traced
// from 64 directions on worker threads, giving the coverage of each, the
// per-channel colour ratio and the error of the stand-in level (the smallest
// block size at which the two silhouettes agree well enough, in world units).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/result.h"
#include "core/standin/standin_tree.h"

namespace zerel {

inline constexpr size_t kStandInViewCount = 64;

struct StandInComparison {
    float source_coverage = 0;
    float standin_coverage = 0;
    float error = 0;
    Vec3 colour_ratio;
};

// What one view gives: the coverage of every pixel of both images (row-major,
// top row first) and the view's totals, summed over its pixels in order.
struct StandInView {
    std::vector<uint8_t> source;
    std::vector<uint8_t> standin;
    double source_coverage = 0;
    double standin_coverage = 0;
    std::array<double, 3> source_albedo{0, 0, 0};
    std::array<double, 3> standin_albedo{0, 0, 0};
};

// The 64 view directions, elevation-major (0, 15, 30, 60 degrees down).
std::array<Vec3, kStandInViewCount> standin_view_directions();

// Renders each direction of the chunk into an N x N pair of images of pixel
// size t around a sphere of radius r at centre.
std::vector<StandInView> render_standin_views(std::span<const Vec3> directions,
                                              const StandInTriangleTree& source,
                                              const StandInTriangleTree& standin, uint32_t image_side,
                                              float pixel_size, float radius, Vec3 centre);

// `workers` 0 uses the machine's limit; the result does not depend on it.
// Fails only when a worker thread cannot be started.
Result<StandInComparison> sample_standin_views(std::span<const MeshVertex> source_vertices,
                                               const StandInTriangleTree& source,
                                               const StandInTriangleTree& standin, float texel_size,
                                               unsigned workers = 0);

}  // namespace zerel
