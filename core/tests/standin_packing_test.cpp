// Packing stand-in charts: the texel size search, shelf order, minimum sizes
// and the mapping of card corners into their rectangles.
#include <gtest/gtest.h>

#include "core/standin/standin_packing.h"

namespace zerel {
namespace {

// Charts with nothing but a width and a height are enough to test packing, which turns extents
// into whole-texel rectangles. pack_standin_charts places them at a given texel size,
// search_standin_packing looks for that size itself, and chart_atlas_uv maps grid corners into a
// finished rectangle. Throughout, a rectangle is at least 4 x 4 texels and keeps 4 free texels on
// each side, so it takes up its size plus 8.
StandInChart card(float width, float height) {
    StandInChart chart;
    chart.width = width;
    chart.height = height;
    return chart;
}

TEST(StandInPacking, SearchFindsTheSmallestTexelSizeThatFits) {
    // 100 x 100 in a 64 atlas: 3.125 fits at 32 x 32, 28 refine steps reach
    // 56 x 56, the 29th would need 57 + 8 > 64.
    const std::vector<StandInChart> charts{card(100, 100)};
    const auto packing = search_standin_packing(charts, 64);
    ASSERT_TRUE(packing.ok());
    // Divided step by step like the search, since a single division by a power could round
    // differently and the comparison is exact. At the result 100 / 1.7949 = 55.7, which rounds up
    // to 56.
    float expected = 3.125f;
    for (int i = 0; i < 28; ++i) expected /= 1.02f;
    EXPECT_EQ(packing->texel_size, expected);
    EXPECT_NEAR(packing->texel_size, 1.7949f, 1e-4f);
    EXPECT_EQ(packing->placements, (std::vector<ChartPlacement>{{4, 4, 56, 56}}));
}

TEST(StandInPacking, ShelvesAndOrder) {
    struct Case {
        const char* name;
        std::vector<StandInChart> charts;
        float texel_size;
        uint32_t atlas;
        // Nullopt means the charts do not fit; an empty list is a successful packing of no charts.
        std::optional<std::vector<ChartPlacement>> expected;
    };
    // Placements come back in input order even though the charts are sorted for packing. In the
    // second case the 8 x 8 chart goes first at x = 4, the 6 x 8 one at 4 + 8 + 8 = 20 and the 4 x
    // 4 one at 20 + 6 + 8 = 34. In the first case a third 10 wide chart would end at 54 of 40, so
    // a shelf opens at y = 4 + 18 = 22.
    const std::vector<Case> cases{
        {"equal sizes in input order, then a new shelf",
         {card(10, 10), card(10, 10), card(10, 10)},
         1.0f,
         40,
         std::vector<ChartPlacement>{{4, 4, 10, 10}, {22, 4, 10, 10}, {4, 22, 10, 10}}},
        {"taller first, then wider",
         {card(4, 4), card(6, 8), card(8, 8)},
         1.0f,
         64,
         std::vector<ChartPlacement>{{34, 4, 4, 4}, {20, 4, 6, 8}, {4, 4, 8, 8}}},
        {"zero extent still takes 4 texels",
         {card(0, 0), card(12, 0)},
         1.0f,
         64,
         std::vector<ChartPlacement>{{24, 4, 4, 4}, {4, 4, 12, 4}}},
        {"NaN and negative sizes take 4 texels",
         {card(std::nanf(""), -3)},
         1.0f,
         64,
         std::vector<ChartPlacement>{{4, 4, 4, 4}}},
        {"wider than the atlas less 8 fails", {card(57, 4)}, 1.0f, 64, std::nullopt},
        {"exactly the atlas less 8 fits",
         {card(56, 56)},
         1.0f,
         64,
         std::vector<ChartPlacement>{{4, 4, 56, 56}}},
        {"no room for the next shelf", {card(30, 30), card(30, 30), card(30, 30)}, 1.0f, 64, std::nullopt},
        {"no charts", {}, 1.0f, 64, std::vector<ChartPlacement>{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_standin_charts(c.charts, c.texel_size, c.atlas), c.expected) << c.name;
    }
}

TEST(StandInPacking, SearchAlwaysEnds) {
    // Every chart without extent: texel size 0 packs 4 x 4 charts and stays 0.
    const auto points = search_standin_packing(std::vector<StandInChart>(3, card(0, 0)), 64);
    ASSERT_TRUE(points.ok());
    EXPECT_EQ(points->texel_size, 0.0f);
    // Each chart takes 12 texels across, so the third starts at 4 + 2 * 12 = 28.
    EXPECT_EQ(points->placements[2], (ChartPlacement{28, 4, 4, 4}));
    // 4 x 4 charts need 12 x 12 cells: 26 of them do not fit in 64 x 64,
    // with or without extent.
    for (const float side : {0.0f, 1.0f}) {
        // Five cells of 12 fill 60 of 64 texels each way, which gives 25 places. Coarser texels
        // cannot shrink a chart below 4 x 4, so the search has to give up here instead of going
        // on.
        const auto crowded = search_standin_packing(std::vector<StandInChart>(26, card(side, side)), 64);
        ASSERT_FALSE(crowded.ok()) << side;
        EXPECT_EQ(crowded.error().message(), "Stand-in charts do not fit the atlas");
    }
    // 25 do.
    EXPECT_TRUE(search_standin_packing(std::vector<StandInChart>(25, card(1, 1)), 64).ok());
}

TEST(StandInPacking, PlacementsStayInsideTheAtlas) {
    std::vector<StandInChart> charts;
    for (int i = 0; i < 30; ++i) charts.push_back(card(1.0f + float(i % 7), 2.0f + float(i % 5)));
    const auto packing = search_standin_packing(charts, 256);
    ASSERT_TRUE(packing.ok());
    for (const ChartPlacement& p : packing->placements) {
        EXPECT_GE(p.x, 4u);
        EXPECT_GE(p.y, 4u);
        EXPECT_LE(p.x + p.w + 4, 256u);
        EXPECT_LE(p.y + p.h + 4, 256u);
    }
}

TEST(StandInPacking, CardCornersMapToTheRectangle) {
    const ChartPlacement p{4, 8, 16, 32};
    struct Case {
        uint32_t r, c;
        std::array<float, 2> uv;
    };
    // Rows run upwards while v runs down: row 0 lies on the bottom edge at 8 + 32 = 40, row 1 on
    // the top edge at 8.
    for (const Case k : {Case{0, 0, {4 / 64.0f, 40 / 64.0f}}, Case{0, 1, {20 / 64.0f, 40 / 64.0f}},
                         Case{1, 0, {4 / 64.0f, 8 / 64.0f}}, Case{1, 1, {20 / 64.0f, 8 / 64.0f}}}) {
        EXPECT_EQ(chart_atlas_uv(p, 1, 1, k.r, k.c, 64), k.uv) << k.r << "," << k.c;
    }
    // A shell's seam column lies on the right edge, its apex row on the top.
    EXPECT_EQ(chart_atlas_uv(p, 3, 2, 2, 3, 64), (std::array<float, 2>{20 / 64.0f, 8 / 64.0f}));
}

}  // namespace
}  // namespace zerel
