// The path tracer's per-frame decisions: samples per frame, camera jumps, the display filter.
#include <gtest/gtest.h>

#include "render/renderer/path_trace_schedule.h"

namespace zerel::render {
namespace {

TEST(PtSchedule, SamplesThisFrame) {
    struct Row {
        uint32_t per_frame, accumulated;
        bool reconstruction;
        uint32_t expected;
    };
    const Row rows[] = {
        {0, 0, false, 1},     {100, 0, false, 64},   {4090, 4090, false, 6},  // 4090 asked, 6 left
        {16, 4090, false, 6}, {16, 4096, false, 0},  {16, 5000, false, 0},
        {16, 4096, true, 16}, {100, 4096, true, 64}, {1, 0, false, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(samples_this_frame(row.per_frame, row.accumulated, row.reconstruction), row.expected)
            << row.per_frame << " per frame, " << row.accumulated << " accumulated";
}

TEST(PtSchedule, CameraJump) {
    const OrbitCamera base{{0, 0, 0}, 0.0f, 0.3f, 8.0f, 60.0f};
    struct Row {
        const char* name;
        OrbitCamera current;
        bool jump;
    };
    OrbitCamera zoomed = base, panned = base, far_pan = base, turned = base, turned_less = base, wider = base,
                slightly_wider = base, close = base, close_moved = base;
    zoomed.distance = 9.9f;        // eye moves 1.9 m, below 0.25 × 8
    panned.target = {2.1f, 0, 0};  // eye moves 2.1 m > 2
    far_pan.target = {1.9f, 0, 0};
    turned.yaw = 0.78f;  // at pitch 0.3 the view directions have dot 0.736 (the eye moves 0.4 m)
    turned.distance = 0.5f;
    turned_less.yaw = 0.70f;  // dot 0.785
    turned_less.distance = 0.5f;
    close.distance = 0.5f;
    close_moved.distance = 0.5f;
    close_moved.target = {0, 0, 1.1f};  // 1 m floor: max(0.125, 1)
    wider.fov_degrees = 61.5f;
    slightly_wider.fov_degrees = 60.9f;
    const Row rows[] = {
        {"still", base, false},
        {"zoom within a quarter", zoomed, false},
        {"pan beyond a quarter", panned, true},
        {"pan within a quarter", far_pan, false},
        {"field of view +1.5", wider, true},
        {"field of view +0.9", slightly_wider, false},
    };
    for (const Row& row : rows) EXPECT_EQ(camera_jump(row.current, base), row.jump) << row.name;
    EXPECT_FALSE(camera_jump(panned, std::nullopt));
    EXPECT_TRUE(camera_jump(turned, close));
    EXPECT_FALSE(camera_jump(turned_less, close));
    EXPECT_TRUE(camera_jump(close_moved, close));
}

TEST(PtSchedule, DisplayFilterFadesWithSamples) {
    EXPECT_FLOAT_EQ(display_filter_strength(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(display_filter_strength(256.0f), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(display_filter_strength(4096.0f), 1.0f / 33.0f);
}

}  // namespace
}  // namespace zerel::render
