// The viewmodel probe grid: the box around the viewmodels, its padding, and when history resets.
#include <gtest/gtest.h>

#include "render/renderer/viewmodel_probe_grid.h"

namespace zerel::render {
namespace {

ObjectRecord viewmodel(Vec3 position, Vec3 scale, uint32_t flags = kFlagViewmodel) {
    ObjectRecord r;
    r.model = Mat4::translation(position);
    r.model.columns[0].x = scale.x;
    r.model.columns[1].y = scale.y;
    r.model.columns[2].z = scale.z;
    r.bounds_min = {-0.5f, -0.5f, -0.5f, 0};
    r.bounds_max = {0.5f, 0.5f, 0.5f, 0};
    r.water_absorption.w = float(flags);
    return r;
}

TEST(PtViewmodelProbeGrid, BoxPaddingAndResets) {
    ViewmodelProbeGridState state;
    std::vector<ObjectRecord> records = {viewmodel({0, 1, 0}, {0.4f, 0.02f, 0.2f}),
                                         viewmodel({0.5f, 1, 0}, {0.2f, 0.02f, 0.2f}),
                                         viewmodel({50, 0, 0}, {1, 1, 1}, kFlagPrimary)};
    auto grid = update_viewmodel_probe_grid(records, state);
    ASSERT_TRUE(grid.has_value());
    // x spans −0.2..0.6: half 0.4 + 0.03; y is thin: half floored at 0.06; z half 0.1 + 0.03.
    EXPECT_FLOAT_EQ(grid->low.x, 0.2f - 0.43f);
    EXPECT_FLOAT_EQ(grid->high.x, 0.2f + 0.43f);
    EXPECT_NEAR(grid->high.y - grid->low.y, 0.12f, 1e-6f);
    EXPECT_FLOAT_EQ(grid->high.z, 0.13f);
    EXPECT_EQ(grid->low.w, 1.0f);
    EXPECT_EQ(grid->high.w, float(kProbeGridReset | kProbeGridValid));  // the first grid resets

    for (auto& r : records) r.model.columns[3].x += 1.5f;  // within 2 m: blend
    grid = update_viewmodel_probe_grid(records, state);
    EXPECT_EQ(grid->high.w, float(kProbeGridValid));
    EXPECT_EQ(grid->low.w, 2.0f);

    for (auto& r : records) r.model.columns[3].z += 2.5f;  // a jump: reset
    EXPECT_EQ(update_viewmodel_probe_grid(records, state)->high.w, float(kProbeGridReset | kProbeGridValid));

    // Without viewmodels there is no grid, and the next one starts over.
    EXPECT_FALSE(update_viewmodel_probe_grid(std::span(records).subspan(2), state).has_value());
    EXPECT_EQ(update_viewmodel_probe_grid(records, state)->high.w, float(kProbeGridReset | kProbeGridValid));
}

}  // namespace
}  // namespace zerel::render
