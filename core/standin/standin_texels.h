// The texel worker of the stand-in baker: for every atlas texel of one chart,
// sub-samples on the card, rays from the card into the source part, and the
// per-texel sums that the atlas finishing turns into colours, normals, depths
// and coverage.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/standin/standin_tree.h"

namespace zerel {

enum class ChartKind : uint32_t { Planar = 0, Shell = 1 };

// One card: a grid of (columns + 1) x (rows + 1) positions, row by row from
// the bottom row, each row from column 0.
struct StandInChart {
    std::vector<Vec3> positions;
    ChartKind chart_kind = ChartKind::Planar;
    Vec3 normal_or_axis;  // planar: unit normal; shell: a point (x, 0, z) of the axis
    float ray_depth = 0;
    uint32_t columns = 1;
    uint32_t rows = 1;
    float width = 0;   // world extent across
    float height = 0;  // world extent up
};

struct TexelSample {
    uint64_t texel = 0;  // row * atlas size + column
    float hits = 0;
    float samples = 0;
    Vec3 colour_sum;
    Vec3 normal_sum;
    float weight = 0;
    float depth_sum = 0;
};

struct TexelJob {
    std::span<const uint32_t> rows;
    uint32_t first_column = 0;
    uint32_t column_count = 0;
    std::span<const MeshVertex> standin_vertices;  // finished
    std::span<const uint32_t> chart_indices;       // this chart's triangles
    const StandInChart* chart = nullptr;
    const StandInTriangleTree* source = nullptr;
    uint32_t atlas_size = 0;
    uint32_t texel_samples = 0;  // S x S sub-samples per texel
};

// One record per texel of the job, rows in list order, columns ascending.
std::vector<TexelSample> sample_standin_texels(const TexelJob& job);

}  // namespace zerel
