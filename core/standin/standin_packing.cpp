// Shelf packing of stand-in charts and the texel size search.
#include "core/standin/standin_packing.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zerel {

namespace {

// ceil(size / texel_size) with saturation, at least 4.
uint32_t chart_texels(float size, float texel_size) {
    // A texel size of 0 with an extent of 0 gives NaN here. NaN fails both comparisons below, so
    // the chart falls back to the minimum of 4 texels.
    const float q = std::ceil(size / texel_size);
    uint32_t texels = 0;
    // Converting a float beyond the uint32_t range is undefined, so the saturation test has to
    // come before the cast.
    if (q >= 4294967295.0f) {
        texels = 4294967295u;
    } else if (q > 0.0f) {
        texels = static_cast<uint32_t>(q);
    }
    return std::max(texels, 4u);
}

}  // namespace

// Places charts left to right on shelves, tallest first, so the first chart of a shelf sets its
// height. With a 64-texel atlas and charts of 20 x 20, each cell takes 28: two fit a shelf, the
// third opens one at 28, and a fifth would need 28 rows from 56 and fails.
std::optional<std::vector<ChartPlacement>> pack_standin_charts(std::span<const StandInChart> charts,
                                                               float texel_size, uint32_t atlas_size) {
    std::vector<ChartPlacement> placements(charts.size());
    for (size_t i = 0; i < charts.size(); ++i) {
        placements[i].w = chart_texels(charts[i].width, texel_size);
        placements[i].h = chart_texels(charts[i].height, texel_size);
    }
    std::vector<size_t> order(charts.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Height, then width, then input index gives a total order, so equal charts land in the same
    // places on every run.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (placements[a].h != placements[b].h) return placements[a].h > placements[b].h;
        if (placements[a].w != placements[b].w) return placements[a].w > placements[b].w;
        return a < b;
    });
    // The sums are 64-bit because a saturated chart side plus its border would wrap around in 32
    // bits.
    const uint64_t atlas = atlas_size;
    const uint64_t cell_extra = 2 * kChartBorder;
    uint64_t cursor = 0;
    uint64_t top = 0;
    uint64_t shelf = 0;
    for (size_t i : order) {
        const uint64_t w = placements[i].w;
        const uint64_t h = placements[i].h;
        // A cell wider or higher than the whole atlas fits on no shelf, so the search has to try a
        // coarser texel size.
        if (w + cell_extra > atlas || h + cell_extra > atlas) return std::nullopt;
        if (cursor + w + cell_extra > atlas) {
            top += shelf;
            cursor = 0;
            shelf = h + cell_extra;
        } else {
            shelf = std::max(shelf, h + cell_extra);
        }
        if (top + h + cell_extra > atlas) return std::nullopt;
        placements[i].x = static_cast<uint32_t>(cursor + kChartBorder);
        placements[i].y = static_cast<uint32_t>(top + kChartBorder);
        cursor += w + cell_extra;
    }
    return placements;
}

// Starts with the largest side spanning half the atlas, for example 512 of 1024 texels, coarsens
// until the charts fit, then refines until a step fails and keeps the last packing that fitted.
Result<StandInPacking> search_standin_packing(std::span<const StandInChart> charts, uint32_t atlas_size) {
    float largest = 0.0f;
    for (const StandInChart& chart : charts) {
        const float side = std::max(chart.width, chart.height);
        if (side > largest) largest = side;
    }
    float texel_size = largest / (0.5f * static_cast<float>(atlas_size));
    std::optional<std::vector<ChartPlacement>> packed = pack_standin_charts(charts, texel_size, atlas_size);
    while (!packed) {
        texel_size *= 1.05f;
        // Growing a texel size of 0 leaves it at 0, and repeated growth can reach infinity; both
        // would otherwise loop forever.
        if (!(texel_size > 0.0f) || std::isinf(texel_size)) {
            return make_error("Stand-in charts do not fit the atlas");
        }
        packed = pack_standin_charts(charts, texel_size, atlas_size);
    }
    StandInPacking result{texel_size, std::move(*packed)};
    for (;;) {
        const float smaller = result.texel_size / 1.02f;
        // A texel size of 0 (all charts without extent) stays 0: stop there.
        if (smaller == result.texel_size) break;
        std::optional<std::vector<ChartPlacement>> tighter = pack_standin_charts(charts, smaller, atlas_size);
        if (!tighter) break;
        result = {smaller, std::move(*tighter)};
    }
    return result;
}

std::array<float, 2> chart_atlas_uv(const ChartPlacement& p, uint32_t columns, uint32_t rows, uint32_t r,
                                    uint32_t c, uint32_t atlas_size) {
    const auto atlas = static_cast<float>(atlas_size);
    const float u = (static_cast<float>(p.x) +
                     static_cast<float>(p.w) * static_cast<float>(c) / static_cast<float>(columns)) /
                    atlas;
    // Grid rows count upward while atlas rows count downward: with y = 4, h = 100 and 4 rows, r =
    // 0 lands on 104 and r = 1 on 79.
    const float v = (static_cast<float>(p.y) +
                     static_cast<float>(p.h) * (1.0f - static_cast<float>(r) / static_cast<float>(rows))) /
                    atlas;
    return {u, v};
}

}  // namespace zerel
