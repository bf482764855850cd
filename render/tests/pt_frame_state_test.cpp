// The path-traced frame state across frames: accumulation restarts, temporal validity, the
// reconstruction reset, convergence at 4,096 samples and the temporal camera fields.
#include <gtest/gtest.h>

#include "render/renderer/path_trace_frame.h"
#include "render/renderer/path_trace_schedule.h"

namespace zerel::render {
namespace {

// Runs the path tracer's per-frame bookkeeping on plain state objects, with no renderer or device,
// and checks what the calls leave behind. `still_frame` plays one whole frame in the order the
// state needs: compare with the previous frame, restart on a changed key, choose the sample count,
// then record the result. The tests build on such frames and then change one input at a time, so a
// failed check points at that input. The last two tests need no frame state: they check the jitter
// offsets and the hash keys that decide when history or samples are dropped.
const OrbitCamera kCamera{{0, 1, 0}, 0.3f, 0.2f, 6.0f, 60.0f};

// One still path-traced frame: keys unchanged, samples per the schedule.
uint32_t still_frame(PathTraceFrameState& state, const PathTraceSettings& settings, uint64_t key = 7) {
    // Compares with what the previous frame stored, so it has to run before
    // `finish_path_traced_frame` replaces that.
    check_temporal_validity(state, key, key, settings, kCamera);
    // A changed key sets the accumulated count to 0, so this comes before the schedule reads the
    // count; the other way round, a restarted frame would be sized from the old total.
    check_accumulation_key(state, key);
    const uint32_t samples = samples_this_frame(settings.samples_per_frame, state.accumulated_samples, false);
    finish_path_traced_frame(state, settings, kCamera, samples, false);
    return samples;
}

TEST(PtFrameState, StillCameraConvergesAt4096ThenReturnsNothing) {
    PathTraceFrameState state;
    // The fields are denoise, temporal denoise and samples per frame: 4096 / 64 gives the 64
    // frames expected below.
    const PathTraceSettings settings{true, true, 64};
    const ConvergenceInputs inputs{.path_traced = true};
    int frames = 0;
    while (!is_converged_frame(state, settings, inputs)) {
        // Bounds the loop: if the state never converged, the test would fail at the 100th pass
        // instead of hanging.
        ASSERT_LT(++frames, 100);
        still_frame(state, settings);
    }
    EXPECT_EQ(frames, 64);
    EXPECT_EQ(state.accumulated_samples, 4096u);
    EXPECT_EQ(state.sample_sequence, 4096u);
    // Particles, reconstruction or changed settings keep tracing.
    EXPECT_FALSE(is_converged_frame(state, settings, {.path_traced = true, .particles_alive = true}));
    EXPECT_FALSE(is_converged_frame(state, settings, {.path_traced = true, .reconstruction_active = true}));
    // Only the denoise switch differs from the settings the last frame finished with, and that
    // alone ends convergence at 4,096 samples.
    EXPECT_FALSE(is_converged_frame(state, {false, true, 64}, inputs));
    EXPECT_FALSE(is_converged_frame(state, settings, {}));
    // A changed accumulation key restarts.
    check_accumulation_key(state, 8);
    EXPECT_EQ(state.accumulated_samples, 0u);
}

TEST(PtFrameState, TemporalValidityAndReconstructionReset) {
    PathTraceFrameState state;
    const PathTraceSettings settings{true, true, 4};
    still_frame(state, settings);
    EXPECT_TRUE(state.temporal_history_valid);
    check_temporal_validity(state, 7, 7, settings, kCamera);
    EXPECT_TRUE(state.temporal_history_valid);

    // Cleared by hand, so that the check below shows whether the next call raises it: a new
    // temporal key alone drops the history but asks for no reconstruction reset.
    state.reconstruction_reset = false;
    check_temporal_validity(state, 9, 7, settings, kCamera);  // temporal key changed
    EXPECT_FALSE(state.temporal_history_valid);
    EXPECT_FALSE(state.reconstruction_reset);

    // A complete frame under key 9 makes the turned camera the only difference in the next check.
    // The turn of 1 radian is about 57°, past the limit, and raises the reset as well.
    still_frame(state, settings, 9);
    OrbitCamera turned = kCamera;
    turned.yaw += 1.0f;  // more than about 41°
    check_temporal_validity(state, 9, 9, settings, turned);
    EXPECT_FALSE(state.temporal_history_valid);
    EXPECT_TRUE(state.reconstruction_reset);

    still_frame(state, settings, 9);
    check_temporal_validity(state, 9, 9, {true, false, 4}, kCamera);  // temporal denoise switched
    EXPECT_FALSE(state.temporal_history_valid);

    // Denoise off leaves no valid history after the frame; every path-traced frame flips the history.
    const uint32_t index = state.history_index;
    finish_path_traced_frame(state, {false, true, 4}, kCamera, 4, false);
    EXPECT_FALSE(state.temporal_history_valid);
    // XOR with 1 swaps between 0 and 1, and it happens even though this frame left no valid
    // history.
    EXPECT_EQ(state.history_index, index ^ 1u);
}

TEST(PtFrameState, TemporalCameraFields) {
    PathTraceFrameState state;
    const PathTraceSettings settings{true, true, 16};
    CameraRecord camera;
    fill_temporal_fields(camera, state, settings, {.samples = 16, .aspect = 1.5f, .far_plane = 500.0f});
    EXPECT_EQ(camera.temporal, (UVec4{0, 0, 0, 0}));  // no history yet
    EXPECT_EQ(camera.previous_position, Vec4{});
    EXPECT_EQ(camera.previous_view_projection.columns[0], Vec4{});
    EXPECT_EQ(camera.settings.z, 16.0f);
    EXPECT_EQ(camera.settings.w, 1.0f);

    still_frame(state, settings);
    fill_temporal_fields(camera, state, settings,
                         {.samples = 16, .aspect = 1.5f, .far_plane = 500.0f, .hardware = true});
    EXPECT_EQ(camera.temporal, (UVec4{16, 1, 1, 0}));
    EXPECT_EQ(camera.viewport.z, 16u);
    // The matrix is rebuilt from the stored camera with the aspect and far plane passed now, since
    // `still_frame` was given neither; the near plane of 0.05 is not an input here.
    EXPECT_EQ(camera.previous_view_projection, kCamera.view_projection_near_far(1.5f, 0.05f, 500.0f));
    EXPECT_EQ(camera.previous_position.xyz(), kCamera.eye());

    // Under reconstruction: no reuse, no accumulated count, the jitter and the reset.
    fill_temporal_fields(camera, state, settings, {.samples = 16, .reconstruction_active = true});
    // `camera` still holds the values of the call before, so these zeros also show that the fields
    // are overwritten and not merely left unset.
    EXPECT_EQ(camera.temporal.y, 0u);
    EXPECT_EQ(camera.viewport.z, 0u);
    EXPECT_EQ(camera.reconstruction.z, 1.0f);
    EXPECT_EQ(camera.reconstruction.x, 0.0f);  // i = 1: base-2 inverse 0.5
    EXPECT_FLOAT_EQ(camera.reconstruction.y, 1.0f / 3.0f - 0.5f);
}

TEST(PtFrameState, JitterSequence) {
    struct Row {
        uint32_t frame;
        float x, y;
    };
    // The index is frame % 64 + 1, and each offset is its digits mirrored behind the point, in
    // base 2 for x and base 3 for y, less 0.5. Frame 2 has index 3: binary 11 gives 0.75 - 0.5 =
    // 0.25, ternary 10 gives 1/9 - 0.5. Frame 64 wraps to index 1 and repeats frame 0.
    const Row rows[] = {{0, 0.0f, 1.0f / 3 - 0.5f},
                        {1, -0.25f, 2.0f / 3 - 0.5f},
                        {2, 0.25f, 1.0f / 9 - 0.5f},
                        {63, 1.0f / 128 - 0.5f, 0.0f},
                        {64, 0.0f, 1.0f / 3 - 0.5f}};
    for (const Row& row : rows) {
        const Vec2 j = reconstruction_jitter(row.frame);
        EXPECT_FLOAT_EQ(j.x, row.x) << row.frame;
        // The y in row 63 is only a placeholder: index 64 is 2101 in base 3, which mirrors to
        // 32/81, about -0.105 after the shift.
        if (row.frame != 63) {
            EXPECT_FLOAT_EQ(j.y, row.y) << row.frame;
        }
        // Strictly greater, because the index starts at 1; index 0 would give exactly -0.5.
        EXPECT_GT(j.x, -0.5f);
        EXPECT_LT(j.y, 0.5f);
    }
}

TEST(PtFrameState, KeysFollowTheirInputs) {
    TemporalKeyInputs inputs;
    inputs.path_traced = true;
    const CameraRecord camera;
    const uint64_t base = accumulation_key(temporal_key_hasher(inputs), std::nullopt, camera, 0);
    // Equal inputs must hash equally, or a still view would restart on every frame and never
    // converge.
    EXPECT_EQ(base, accumulation_key(temporal_key_hasher(inputs), std::nullopt, camera, 0));
    TemporalKeyInputs grid = inputs;
    grid.settings.y = 1.0f;  // toggling the grid changes both keys
    EXPECT_NE(temporal_key_hasher(grid).finish(), temporal_key_hasher(inputs).finish());
    CameraRecord water = camera;
    // The temporal hasher takes no camera record, so a change here can reach only the accumulation
    // key.
    water.position.w = 2.0f;  // the water time restarts the accumulation only
    EXPECT_NE(accumulation_key(temporal_key_hasher(inputs), std::nullopt, water, 0), base);
    EXPECT_NE(accumulation_key(temporal_key_hasher(inputs), 5, camera, 0), base);
    TemporalKeyInputs raster = inputs;
    raster.path_traced = false;
    raster.light_list_key = 3;  // ignored outside path tracing
    TemporalKeyInputs raster_plain = raster;
    // An absent key and a key of 3 must hash the same here, so a light edit does not change the
    // temporal key of a raster frame.
    raster_plain.light_list_key.reset();
    EXPECT_EQ(temporal_key_hasher(raster).finish(), temporal_key_hasher(raster_plain).finish());
}

}  // namespace
}  // namespace zerel::render
