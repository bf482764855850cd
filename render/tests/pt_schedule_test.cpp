// The path tracer's per-frame decisions: samples per frame, camera jumps, the display filter.
#include <cmath>

#include <gtest/gtest.h>

#include "render/renderer/path_trace_schedule.h"

namespace zerel::render {
namespace {

// Without reconstruction the samples stop at a total of 4096; with it the total is ignored. In
// both cases one frame takes at most 64, and a request for zero counts as one.
TEST(PtSchedule, SamplesThisFrame) {
    struct Row {
        uint32_t per_frame, accumulated;
        bool reconstruction;
        uint32_t expected;
    };
    // The 5000 row guards the unsigned subtraction: 4096 - 5000 would wrap to a huge count instead
    // of giving 0.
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
    // Target, yaw, pitch, distance and field of view. A distance of 8 allows the eye to move 2 m
    // before it counts as a jump.
    const OrbitCamera base{{0, 0, 0}, 0.0f, 0.3f, 8.0f, 60.0f};
    struct Row {
        const char* name;
        OrbitCamera current;
        bool jump;
    };
    // Most variants change one thing from the base. Those at distance 0.5 are compared with close
    // instead, where turning moves the eye by less than the 1 m floor and only the view direction
    // can decide.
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
    // With no previous camera there is nothing to jump from, even for a view that would otherwise
    // count.
    EXPECT_FALSE(camera_jump(panned, std::nullopt));
    EXPECT_TRUE(camera_jump(turned, close));
    EXPECT_FALSE(camera_jump(turned_less, close));
    EXPECT_TRUE(camera_jump(close_moved, close));
}

// The strength is 1 / (1 + samples / 128): 256 samples give 1 / 3, and 4096 give 1 / 33.
TEST(PtSchedule, DisplayFilterFadesWithSamples) {
    EXPECT_FLOAT_EQ(display_filter_strength(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(display_filter_strength(256.0f), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(display_filter_strength(4096.0f), 1.0f / 33.0f);
}

TEST(PtSchedule, FittedTraceSize) {
    gpu::Limits roomy;
    // Limits so large that only the scale decides. The 64-bit cast is needed because shifting a
    // plain int by 40 is undefined.
    roomy.max_buffer_size = roomy.max_storage_buffer_binding_size = uint64_t(1) << 40;
    roomy.max_texture_dimension_2d = 16384;
    gpu::Limits tight = roomy;
    // At 32 bytes a pixel this holds 500,000 pixels. A 2000 × 1000 image has four times as many,
    // so each side halves and the aspect stays.
    tight.max_storage_buffer_binding_size = 32ull * 1000 * 500;  // half a million guides
    gpu::Limits narrow = roomy;
    // A width of 4000 must shrink to a quarter, and the height follows from 1000 to 250.
    narrow.max_texture_dimension_2d = 1000;
    struct Row {
        const char* name;
        uint32_t width, height;
        float scale;
        const gpu::Limits* limits;
        RenderSize expected;
    };
    // The scale is held to 0.25 to 1 and the sides are truncated, 501 × 0.5 to 250, but never
    // below one pixel.
    const Row rows[] = {
        {"full scale", 1920, 1080, 1.0f, &roomy, {1920, 1080}},
        {"half scale truncates", 1001, 501, 0.5f, &roomy, {500, 250}},
        {"scale clamped to a quarter", 800, 400, 0.1f, &roomy, {200, 100}},
        {"scale clamped to one", 800, 400, 3.0f, &roomy, {800, 400}},
        {"tiny stays one pixel", 1, 1, 0.25f, &roomy, {1, 1}},
        {"storage limit shrinks evenly", 2000, 1000, 1.0f, &tight, {1000, 500}},
        {"texture side limit", 4000, 1000, 1.0f, &narrow, {1000, 250}},
        {"NaN scale counts as one", 800, 400, std::nanf(""), &roomy, {800, 400}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fitted_trace_size(row.width, row.height, row.scale, *row.limits), row.expected) << row.name;
}

}  // namespace
}  // namespace zerel::render
