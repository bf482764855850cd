// A game's graphics requests: allowed fields, once per epoch and number, and
// the switch bits published back.
#include <gtest/gtest.h>

#include "editor/worker/game_requests.h"

namespace zerel::editor::worker {
namespace {

TEST(WorkerGameRequests, AllowedFieldsFollowTheDevice) {
    EXPECT_EQ(allowed_graphics_fields(false, true), 0x1DFu);
    EXPECT_EQ(allowed_graphics_fields(true, true), 0x1FFu);
    EXPECT_EQ(allowed_graphics_fields(false, false), 0x19Fu);
}

TEST(WorkerGameRequests, UnsupportedHardwareRtIsSkippedButTheRestApplies) {
    GameGraphicsTarget target;
    const GameGraphicsRequest request{
        .number = 1,
        .mask = kFieldRenderScale | kFieldPathTrace | kFieldHardwareRt | kFieldFullscreen,
        .render_scale = 0.5f,
        .switches = kFieldPathTrace | kFieldHardwareRt | kFieldFullscreen};
    const WindowChanges changes =
        apply_game_graphics_request(target, request, allowed_graphics_fields(false, false));
    EXPECT_EQ(target.settings.render_scale, 0.5f);
    EXPECT_EQ(target.settings.mode, RenderMode::PathTrace);
    EXPECT_FALSE(target.settings.hardware_rt);
    EXPECT_EQ(changes.fullscreen, true);
    EXPECT_FALSE(changes.vsync);
    EXPECT_EQ(current_switch_bits(target), uint32_t(kFieldPathTrace | kFieldVsync | kFieldFullscreen));
}

TEST(WorkerGameRequests, AppliedOncePerPlayEpochAndNumber) {
    std::optional<std::pair<uint64_t, uint32_t>> last;
    const GameGraphicsRequest none{.number = 0};
    const GameGraphicsRequest first{.number = 3};
    EXPECT_FALSE(take_new_graphics_request(none, true, 1, last));
    EXPECT_FALSE(take_new_graphics_request(first, false, 1, last)) << "not playing";
    EXPECT_TRUE(take_new_graphics_request(first, true, 1, last));
    EXPECT_FALSE(take_new_graphics_request(first, true, 1, last)) << "same number again";
    EXPECT_TRUE(take_new_graphics_request(first, true, 2, last)) << "a new play applies it again";
}

}  // namespace
}  // namespace zerel::editor::worker
