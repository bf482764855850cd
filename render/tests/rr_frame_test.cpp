// Ray Reconstruction's frame steps against the fake runtime: jitter, frame time, reset and status texts.
#include <gtest/gtest.h>

#include "render/ngx_bridge/ray_reconstruction_frame.h"
#include "render/tests/ngx_fake.h"

namespace zerel::render {
namespace {

using namespace std::chrono_literals;

TEST(RrFrame, JitterFollowsHaltonTwoThree) {
    // Frame i uses Halton element i + 1 less one half, in bases 2 and 3. For i = 2 that is 3/4 -
    // 1/2 = 1/4 and 1/9 - 1/2 = -7/18.
    const std::array<std::array<float, 2>, 3> expected{
        {{0.0f, -1.0f / 6.0f}, {-0.25f, 1.0f / 6.0f}, {0.25f, -7.0f / 18.0f}}};
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(rr_pixel_jitter(i)[0], expected[i][0]);
        EXPECT_FLOAT_EQ(rr_pixel_jitter(i)[1], expected[i][1]);
    }
    // The sequence repeats after 64 frames.
    EXPECT_EQ(rr_pixel_jitter(64), rr_pixel_jitter(0));
}

TEST(RrFrame, FrameTimeIsClamped) {
    const auto t = RrClock::now();
    // The result is held between 1 and 100 ms: 0.2 ms is raised to 1, and a full second is cut to
    // 100.
    EXPECT_EQ(rr_frame_time_ms(t, t + 200us), 1.0f);
    EXPECT_EQ(rr_frame_time_ms(t, t + 1s), 100.0f);
    EXPECT_NEAR(rr_frame_time_ms(t, t + 16ms), 16.0f, 1e-3);
}

NgxBridgeEvalInputs frame_inputs() {
    // The braces zero every input; a test then sees the colour image's 64 again as the runtime's
    // "Width".
    NgxBridgeEvalInputs in{};
    in.color = {1, 2, 97, 64, 32, 0};
    return in;
}

TEST(RrFrame, StatusSequenceAndResets) {
    test::BoundNgxFake fake;
    NgxBridgeContext* context = nullptr;
    ASSERT_EQ(ngx_bridge_init(nullptr, nullptr, &fake, nullptr, nullptr, u"/", u"/", &context), 1u);
    RrFrameState state;
    state.status = "NVIDIA Ray Reconstruction ready; activates in path trace mode";
    const auto t0 = RrClock::now();
    // The first evaluation comes 200 µs after this time, so the runtime must see the lower limit
    // of 1 ms.
    state.last_evaluation = t0;

    state.history_reset = true;
    ASSERT_TRUE(rr_evaluate(state, context, &fake, true, frame_inputs(), t0 + 200us));
    EXPECT_EQ(state.status, kRrActive);
    EXPECT_FALSE(state.history_reset);
    EXPECT_EQ(fake.numbers["Reset"], 1);
    EXPECT_EQ(fake.numbers["FrameTimeDeltaInMsec"], 1.0);
    EXPECT_EQ(fake.numbers["Width"], 64);
    EXPECT_FLOAT_EQ(fake.numbers["Jitter.Offset.Y"], 1.0f / 6.0f);  // the jitter negated

    ASSERT_TRUE(rr_evaluate(state, context, &fake, true, frame_inputs(), t0 + 2s));
    // The first success cleared history_reset, so this evaluation continues the history. Its gap
    // of about two seconds is cut to 100 ms.
    EXPECT_EQ(fake.numbers["Reset"], 0);
    EXPECT_EQ(fake.numbers["FrameTimeDeltaInMsec"], 100.0);
    EXPECT_EQ(fake.calls.size(), 1u);  // the feature is created once
    ngx_bridge_destroy(context);
}

TEST(RrFrame, FailuresFallBackToThePortableDenoiserThisFrame) {
    struct Case {
        const char* what;
        bool images, command_buffer;
        NgxResult create, evaluate;
        const char* status;
    };
    // Each case breaks one thing and leaves the rest working, so the status text can be traced to
    // that cause.
    const Case cases[] = {
        {"no images", false, true, 1, 1,
         "NVIDIA Ray Reconstruction failed: NVIDIA RR images were not created for this size"},
        {"no command buffer", true, false, 1, 1,
         "NVIDIA Ray Reconstruction failed: Vulkan command encoder unavailable"},
        {"creation", true, true, 0xBAD00002u, 1,
         "NVIDIA Ray Reconstruction failed: NVIDIA NGX feature creation failed: 0xbad00002"},
        {"evaluation", true, true, 1, 0xBAD0000Du,
         "NVIDIA Ray Reconstruction failed: NVIDIA NGX Ray Reconstruction evaluation failed: 0xbad0000d"},
    };
    for (const Case& c : cases) {
        test::BoundNgxFake fake;
        fake.create_code = c.create;
        fake.evaluate_code = c.evaluate;
        NgxBridgeContext* context = nullptr;
        ASSERT_EQ(ngx_bridge_init(nullptr, nullptr, &fake, nullptr, nullptr, u"/", u"/", &context), 1u);
        RrFrameState state;
        // Cleared first, so that the true checked below can only come from the failure. It makes
        // the next evaluation start without old history.
        state.history_reset = false;
        EXPECT_FALSE(rr_evaluate(state, context, c.command_buffer ? &fake : nullptr, c.images, frame_inputs(),
                                 RrClock::now()))
            << c.what;
        EXPECT_EQ(state.status, c.status) << c.what;
        EXPECT_TRUE(state.history_reset) << c.what;
        EXPECT_EQ(state.successful_frames, 0u) << c.what;
        ngx_bridge_destroy(context);
    }
}

TEST(RrFrame, ViewToClipMapsNearToZeroAndFarToOne) {
    const auto m = rr_view_to_clip(90.0f, 2.0f, 1000.0f);
    // Computes clip z over clip w for a point on the view axis, with the matrix stored row by row.
    // The camera looks down negative z, hence the negative arguments.
    auto depth = [&](float z) { return (m[10] * z + m[11]) / (m[14] * z); };
    // The near plane is not a parameter: 0.05 is fixed inside the function, while 1000 is the far
    // distance passed in.
    EXPECT_NEAR(depth(-0.05f), 0.0f, 1e-6);
    EXPECT_NEAR(depth(-1000.0f), 1.0f, 1e-5);
    // 1 / (tan(90° / 2) * 2) = 0.5, the horizontal scale for an aspect ratio of 2.
    EXPECT_NEAR(m[0], 0.5f, 1e-6);
    const auto v = rr_world_to_view({0, 0, 5}, {0, 0, 0});
    EXPECT_FLOAT_EQ(v[11], -5.0f);  // the eye sits 5 units behind the view's origin
}

}  // namespace
}  // namespace zerel::render
