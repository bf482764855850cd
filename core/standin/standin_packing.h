// Packing the stand-in cards of one bake into one square atlas: shelf packing
// at a given texel size, the search for the smallest texel size that fits,
// and the mapping of a card's grid points into its chart rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "core/standin/standin_texels.h"

namespace zerel {

// Texels; (x, y) is the top-left corner, rows grow downward.
struct ChartPlacement {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t w = 0;
    uint32_t h = 0;
    bool operator==(const ChartPlacement&) const = default;
};

// Border of padding texels kept around every chart rectangle.
inline constexpr uint32_t kChartBorder = 4;

// One placement per chart in input order, or nothing when they do not fit.
std::optional<std::vector<ChartPlacement>> pack_standin_charts(std::span<const StandInChart> charts,
                                                               float texel_size, uint32_t atlas_size);

struct StandInPacking {
    float texel_size = 0;
    std::vector<ChartPlacement> placements;
};

// The smallest texel size (in 5% steps up, then 2% steps down) at which the
// charts fit; fails with "Stand-in charts do not fit the atlas".
Result<StandInPacking> search_standin_packing(std::span<const StandInChart> charts, uint32_t atlas_size);

// Texture coordinate of grid point (row r from the bottom, column c) of a
// chart with `columns` x `rows` quads placed at `placement`.
std::array<float, 2> chart_atlas_uv(const ChartPlacement& placement, uint32_t columns, uint32_t rows,
                                    uint32_t r, uint32_t c, uint32_t atlas_size);

}  // namespace zerel
