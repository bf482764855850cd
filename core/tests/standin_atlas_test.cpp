// Finishing the stand-in atlas: the coverage-to-alpha remap, padding of a
// chart's cell, depth scaling, colour balance gains and the byte encoding.
#include <cmath>

#include <gtest/gtest.h>

#include "core/standin/standin_atlas.h"

namespace zerel {
namespace {

// Checks the steps that turn accumulated chart samples into finished images, on atlases small
// enough to work out by hand. Remapping makes alpha from hits and samples, padding averages the
// sums and spreads them over the chart's cell, scaling brings depth into 0..1, and encoding writes
// two RGBA images. Texels are addressed as y * size + x. The charts are 4 x 4 rectangles at (4,
// 4), so their cell with its border of 4 covers 0..11 on both axes.
TEST(StandInAtlas, CoverageToAlpha) {
    struct Case {
        float coverage, cutoff, opacity;
        uint8_t alpha;
    };
    // Half coverage lands on cutoff / opacity: 0.25 / 0.5 gives 0.5, or 127.5 as a byte. From half
    // up the byte is rounded up (128), below it down (0.49 gives 124.95, so 124), so rounding
    // cannot carry a texel across the cutoff. Cutoffs 0 and 1 still leave room on both sides, with
    // bytes 3 and 253. NaN gives 0.
    const Case cases[] = {
        {0.5f, 0.5f, 1, 128},     {1.0f, 0.5f, 1, 255},        {0.49f, 0.5f, 1, 124}, {0.0f, 0.5f, 1, 0},
        {0.5f, 0.0f, 1, 3},       {0.01f, 0.0f, 1, 0},         {0.5f, 1.0f, 1, 253},  {0.49f, 1.0f, 1, 247},
        {0.5f, 0.25f, 0.5f, 128}, {std::nanf(""), 0.5f, 1, 0}, {0.75f, 0.5f, 1, 192},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standin_coverage_alpha(c.coverage, c.cutoff, c.opacity), c.alpha)
            << c.coverage << " " << c.cutoff << " " << c.opacity;
    }
}

TEST(StandInAtlas, RemapWritesTheRectangleOnly) {
    StandInAtlas atlas = StandInAtlas::zeroed(16);
    const ChartPlacement p{4, 4, 4, 4};
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // Every texel gets data, also outside the rectangle, so the zeros expected there show
            // that the remap did not write them.
            atlas.hits[y * 16 + x] = 2;
            // Coverage is 2 / 4 = 0.5, except at (5, 5), where no samples would mean a division by
            // zero.
            atlas.samples[y * 16 + x] = (x == 5 && y == 5) ? 0 : 4;
        }
    }
    remap_chart_alpha(atlas, p, 0.5f, 1.0f);
    EXPECT_EQ(atlas.alpha[4 * 16 + 4], 128 / 255.0f);
    EXPECT_EQ(atlas.alpha[5 * 16 + 5], 0.0f);  // no samples
    EXPECT_EQ(atlas.alpha[3 * 16 + 4], 0.0f);  // border
    EXPECT_EQ(atlas.alpha[4 * 16 + 8], 0.0f);
}

TEST(StandInAtlas, PaddingSpreadsOverTheCell) {
    // One filled texel in a 4 x 4 rectangle at (4, 4): its 12 x 12 cell fills.
    StandInAtlas atlas = StandInAtlas::zeroed(24);
    const ChartPlacement p{4, 4, 4, 4};
    const size_t centre = 5 * 24 + 6;
    // Colour and depth are sums until padding divides them by the weight: 1.0 / 2 gives 0.5. The
    // normal is brought to unit length instead, so {0, 0, 3} becomes {0, 0, 1}.
    atlas.weight[centre] = 2;
    atlas.colour[centre] = {1.0f, 0.5f, 0.25f};
    atlas.normal[centre] = {0, 0, 3};
    atlas.depth[centre] = 1.0f;
    pad_chart_cell(atlas, p);
    for (uint32_t y = 0; y < 24; ++y) {
        for (uint32_t x = 0; x < 24; ++x) {
            const size_t i = y * 24 + x;
            const bool in_cell = x < 12 && y < 12;
            EXPECT_EQ(atlas.colour[i], (in_cell ? Vec3{0.5f, 0.25f, 0.125f} : Vec3{})) << x << "," << y;
            EXPECT_EQ(atlas.normal[i], (in_cell ? Vec3{0, 0, 1} : Vec3{})) << x << "," << y;
            EXPECT_EQ(atlas.depth[i], in_cell ? 0.5f : 0.0f) << x << "," << y;
            // Padding leaves alpha alone, so the spread colour stays invisible.
            EXPECT_EQ(atlas.alpha[i], 0.0f);
        }
    }
}

TEST(StandInAtlas, PaddingMeansOnlyTexelsOfEarlierPasses) {
    // Two filled texels on a diagonal; the texel between their rows sees both.
    StandInAtlas atlas = StandInAtlas::zeroed(16);
    const ChartPlacement p{4, 4, 4, 4};
    atlas.weight[4 * 16 + 4] = 1;
    atlas.colour[4 * 16 + 4] = {1, 0, 0};
    atlas.weight[6 * 16 + 6] = 1;
    atlas.colour[6 * 16 + 6] = {0, 0, 1};
    pad_chart_cell(atlas, p);
    EXPECT_EQ(atlas.colour[5 * 16 + 5], (Vec3{0.5f, 0, 0.5f}));  // diagonal neighbours only
    EXPECT_EQ(atlas.colour[4 * 16 + 5], (Vec3{1, 0, 0}));
    // Texels of the same pass are not read: (3, 3) takes (4, 4) alone.
    EXPECT_EQ(atlas.colour[3 * 16 + 3], (Vec3{1, 0, 0}));
    // An empty chart keeps zeros in its cell.
    StandInAtlas empty = StandInAtlas::zeroed(16);
    pad_chart_cell(empty, p);
    // With nothing to average, the normal must stay zero instead of being normalised, which would
    // divide by zero.
    EXPECT_EQ(empty.normal[4 * 16 + 4], Vec3{});
}

TEST(StandInAtlas, DepthScaleAndColourGains) {
    StandInAtlas atlas = StandInAtlas::zeroed(16);
    const ChartPlacement p{4, 4, 4, 4};
    atlas.depth[5 * 16 + 5] = 2.0f;
    atlas.depth[6 * 16 + 6] = std::nanf("");
    atlas.depth[3 * 16 + 3] = 9.0f;  // border: not measured, but scaled
    const float largest = largest_chart_depth(atlas, p, 0.0f);
    EXPECT_EQ(largest, 2.0f);
    // The factor is 1 / 2. The border value 9 would become 4.5, so the expected 1.0 shows that the
    // result is clamped.
    scale_cell_depth(atlas, p, 1.0f / largest);
    EXPECT_EQ(atlas.depth[5 * 16 + 5], 1.0f);
    EXPECT_EQ(atlas.depth[3 * 16 + 3], 1.0f);
    EXPECT_EQ(largest_chart_depth(StandInAtlas::zeroed(16), p, 0.0f), 0.0f);

    // The gain is the inverse of the ratio, held within 0.75..1.33: 2 would give 0.5 and 0.5 would
    // give 2, so both hit a limit.
    EXPECT_EQ(colour_balance_gains({2.0f, 1.0f, 0.5f}), (Vec3{0.75f, 1.0f, 1.33f}));
    EXPECT_EQ(colour_balance_gains({std::nanf(""), 0.0f, 1.0f / 1.2f}), (Vec3{0.75f, 1.33f, 1.2f}));
}

TEST(StandInAtlas, Encoding) {
    StandInAtlas atlas = StandInAtlas::zeroed(64);
    atlas.colour[1] = {1.0f, 0.0f, 0.5f};
    atlas.alpha[1] = 128 / 255.0f;
    atlas.normal[1] = {1.0f, -1.0f, 0.0f};
    atlas.depth[1] = 0.25f;
    // Out-of-range values are clamped and NaN colour becomes 0.
    atlas.colour[2] = {2.0f, -1.0f, std::nanf("")};
    atlas.normal[2] = {3.0f, std::nanf(""), -0.0f};
    atlas.depth[2] = 1.5f;
    const StandInImages images = encode_standin_atlas(atlas);
    ASSERT_EQ(images.albedo_rgba8.size(), 64u * 64u * 4u);
    ASSERT_EQ(images.normal_rgba8.size(), 64u * 64u * 4u);
    const auto bytes = [](const std::vector<uint8_t>& v, size_t texel) {
        return std::vector<uint8_t>(v.begin() + texel * 4, v.begin() + texel * 4 + 4);
    };
    EXPECT_EQ(bytes(images.albedo_rgba8, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(bytes(images.normal_rgba8, 0), (std::vector<uint8_t>{128, 128, 255, 0}));  // zero normal
    // Colour is stored as sRGB, so linear 0.5 becomes 188, while alpha stays linear. The normal
    // image carries depth in its fourth byte: 0.25 * 255 rounds to 64.
    EXPECT_EQ(bytes(images.albedo_rgba8, 1), (std::vector<uint8_t>{255, 0, 188, 128}));
    EXPECT_EQ(bytes(images.normal_rgba8, 1), (std::vector<uint8_t>{255, 0, 128, 64}));
    EXPECT_EQ(bytes(images.albedo_rgba8, 2), (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(bytes(images.normal_rgba8, 2), (std::vector<uint8_t>{255, 0, 128, 255}));
}

}  // namespace
}  // namespace zerel
