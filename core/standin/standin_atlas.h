// The atlas planes of one stand-in bake and their finishing: coverage turned
// into an alpha scaled to the alpha test, the border of every chart padded
// from its edge, depths scaled per part, colours balanced per part, and the
// encoding into the albedo and normal images.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/vec.h"
#include "core/standin/standin_packing.h"
#include "core/standin/standin_texels.h"

namespace zerel {

// Seven planes of size x size texels, row-major (index = row * size + column).
struct StandInAtlas {
    uint32_t size = 0;
    std::vector<float> hits;
    std::vector<float> samples;
    std::vector<Vec3> colour;
    std::vector<Vec3> normal;
    std::vector<float> weight;
    std::vector<float> alpha;
    std::vector<float> depth;

    // All planes zero.
    static StandInAtlas zeroed(uint32_t size);
    // Assigns the record's values at its texel.
    void store(const TexelSample& sample);
};

struct StandInImages {
    std::vector<uint8_t> albedo_rgba8;
    std::vector<uint8_t> normal_rgba8;
};

// The 8-bit alpha (0..255) of a texel with coverage k for the source's
// effective alpha cutoff and opacity.
uint8_t standin_coverage_alpha(float coverage, float cutoff, float opacity);

// Alpha from coverage over the chart's rectangle (the border keeps 0).
void remap_chart_alpha(StandInAtlas& atlas, const ChartPlacement& placement, float cutoff, float opacity);

// Means of the hits over the chart's cell, then the border and every empty
// texel filled from their filled neighbours, ring by ring.
void pad_chart_cell(StandInAtlas& atlas, const ChartPlacement& placement);

// The largest depth over the rectangles (NaN ignored, 0 at least).
float largest_chart_depth(const StandInAtlas& atlas, const ChartPlacement& placement, float running);
// Depth times scale, clamped to 0..1, over the cell.
void scale_cell_depth(StandInAtlas& atlas, const ChartPlacement& placement, float scale);

// clamp(1 / ratio, 0.75, 1.33) per channel; a NaN gain is 0.75.
Vec3 colour_balance_gains(Vec3 colour_ratio);
void scale_cell_colour(StandInAtlas& atlas, const ChartPlacement& placement, Vec3 gains);

StandInImages encode_standin_atlas(const StandInAtlas& atlas);

}  // namespace zerel
