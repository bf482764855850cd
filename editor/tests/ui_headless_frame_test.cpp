// The headless UI frame on a device shared with the worker (lavapipe): the frame hook's
// declines keep the worker's newest frame and the screenshots asked for until a frame paints,
// captures are read back by polling, and a read-back that fails answers its screenshots.
#include <vulkan/vulkan.h>

#include <thread>

#include "editor/app/gpu_frame_hook.h"
#include "editor/tests/app_test_support.h"
#include "editor/tests/shared_gpu_state.h"
#include "editor/ui/headless_ui.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "editor/worker/viewport_exchange.h"

namespace zerel::editor {
namespace {

// Declines the first `declines` frames, then submits as the profiler would.
class ScriptedHook final : public GpuFrameHook {
public:
    explicit ScriptedHook(int declines) : declines_(declines) {}
    void configure_surface(const std::function<void()>& configure) override { configure(); }
    bool may_paint(PaintTarget) override { return declines_ == 0 || declines_-- == 0; }
    Submitted submit(UiQueue& queue) override {
        queue.submit();
        return {true, ++frames_};
    }
    void record_present(uint64_t frame_id, Instant, Instant) override { submitted.push_back(frame_id); }
    std::vector<uint64_t> submitted;

private:
    int declines_;
    uint64_t frames_ = 0;
};

class HeadlessFrameFixture : public AppFixture {
protected:
    // False (and the test skipped) without a Vulkan device.
    bool start(int declines) {
        auto gpu = worker::create_shared_gpu_device();
        if (!gpu.ok()) return false;
        state = std::make_shared<SharedGpuState>(std::move(gpu).value());
        CreationContext context = host.context();
        context.render_state = state;
        auto made = EditorApp::create(std::move(context), project, std::nullopt, false, {}, true);
        EXPECT_TRUE(made.ok()) << made.error().one_line();
        if (!made.ok()) return false;
        app = std::move(made).value();
        hook = std::make_shared<ScriptedHook>(declines);
        state->install_frame_hook(hook);
        auto painter_made = HeadlessUi::create(*app, 1366, 680, 1.0f, {});
        EXPECT_TRUE(painter_made.ok()) << painter_made.error().one_line();
        if (!painter_made.ok()) return false;
        painter = std::move(painter_made).value();
        return true;
    }

    std::shared_ptr<SharedGpuState> state;
    std::unique_ptr<EditorApp> app;
    std::shared_ptr<ScriptedHook> hook;
    std::unique_ptr<HeadlessUi> painter;
    EditorUi ui;
};

TEST_F(HeadlessFrameFixture, ADeclinedFrameLeavesItsChangesToTheNextPaintingFrame) {
    if (!start(1)) GTEST_SKIP() << "No Vulkan device";
    auto exchange = state->viewport_exchange();
    auto write = exchange->begin_write(32, 16);
    ASSERT_TRUE(write);
    exchange->finished(write->slot, 5, true);
    painter->ask_screenshot(41);

    ASSERT_TRUE(painter->frame(*app, ui).ok());
    EXPECT_TRUE(hook->submitted.empty()) << "the declined frame submits nothing";
    EXPECT_TRUE(exchange->has_new()) << "the worker's frame waits for a painting frame";
    EXPECT_FALSE(painter->wants_polling()) << "no capture was recorded";

    ASSERT_TRUE(painter->frame(*app, ui).ok());
    EXPECT_EQ(hook->submitted.size(), 1u);
    EXPECT_FALSE(exchange->has_new());
    EXPECT_TRUE(painter->wants_polling());
    std::vector<ScreenshotEvent> shots = wait_for_screenshots(*painter);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].id, 41u);
    EXPECT_EQ(shots[0].failure, "");
    ASSERT_TRUE(shots[0].image);
    // 1366 pixels are copied 5632 bytes apart and come back unpadded.
    EXPECT_EQ(shots[0].image->width, 1366u);
    EXPECT_EQ(shots[0].image->height, 680u);
    EXPECT_EQ(shots[0].image->pixels.size(), size_t(1366) * 680 * 4);
    EXPECT_FALSE(painter->wants_polling());
}

TEST_F(HeadlessFrameFixture, TwoScreenshotsShareOneCapture) {
    if (!start(0)) GTEST_SKIP() << "No Vulkan device";
    painter->ask_screenshot(1);
    painter->ask_screenshot(2);
    ASSERT_TRUE(painter->frame(*app, ui).ok());
    std::vector<ScreenshotEvent> shots = wait_for_screenshots(*painter);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].id, 1u);
    EXPECT_EQ(shots[1].id, 2u);
    EXPECT_EQ(shots[0].image, shots[1].image);
}

TEST_F(HeadlessFrameFixture, AFailedReadbackAnswersItsScreenshots) {
    if (!start(0)) GTEST_SKIP() << "No Vulkan device";
    painter->ask_screenshot(42);
    ASSERT_TRUE(painter->frame(*app, ui).ok());
    // The GPU finishes (without a poll, so the mapping is still pending), then the device is lost.
    (void)state->gpu_device()->submit_native(
        [](void* queue) { vkQueueWaitIdle(static_cast<VkQueue>(queue)); });
    state->gpu_device()->inject_device_loss("fault drill");
    std::vector<ScreenshotEvent> shots = wait_for_screenshots(*painter);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].id, 42u);
    EXPECT_FALSE(shots[0].image);
    EXPECT_EQ(shots[0].failure.rfind("Screenshot readback failed: ", 0), 0u) << shots[0].failure;
}

}  // namespace
}  // namespace zerel::editor
