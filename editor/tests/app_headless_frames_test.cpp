// The headless run's viewport frames over the worker threads and the null renderer: the first
// pass asks for a frame, an idle run soon asks for no more, and passes asking for frames follow the cap.
#include <atomic>
#include <thread>

#include "editor/program/headless_run.h"
#include "editor/tests/app_test_support.h"
#include "editor/worker/headless_services.h"

namespace zerel::editor {
namespace {

using namespace std::chrono_literals;

struct FrameCount {
    std::atomic<uint64_t> rendered{0};
    std::atomic<uint64_t> passes{0};
};

// Runs the headless editor for `duration`; `wanted` makes every pass ask for a frame and the next pass.
void run_for(const std::filesystem::path& project, std::chrono::milliseconds duration, uint32_t max_fps,
             bool wanted, FrameCount& count) {
    auto signal = std::make_shared<HeadlessSignal>();
    HeadlessServices services = worker::null_renderer_services(true);
    auto inner = services.request_frame;
    ASSERT_TRUE(inner);
    services.request_frame = [&, inner, signal](EditorApp& app, uint32_t width, uint32_t height, bool asked) {
        inner(app, width, height, asked || wanted);
        count.rendered = app.rendered_frames;
        ++count.passes;
        if (wanted) request_headless_repaint(*signal, 0, 0);
    };
    AppLaunchSettings settings;
    settings.project = project;
    settings.mcp_enabled = false;
    Status result = Error("not run");
    std::thread run([&] {
        result = run_headless(std::move(services), HeadlessDisplaySettings{320, 240, 1.0f, max_fps}, signal,
                              std::move(settings));
    });
    std::this_thread::sleep_for(duration);
    raise_headless_quit(*signal);
    run.join();
    EXPECT_TRUE(result.ok()) << result.error().one_line();
}

TEST_F(AppFixture, IdleHeadlessRunStopsAskingForFrames) {
    FrameCount count;
    run_for(project, 600ms, 1000, false, count);
    // A run that kept asking for frames would make hundreds of passes at 1000 a second; the start
    // may add a pass or two (a worker event, a finished job).
    EXPECT_LE(count.passes.load(), 3u);
    EXPECT_LE(count.rendered.load(), 2u);
}

TEST_F(AppFixture, HeadlessFramesFollowTheFrameRateCap) {
    FrameCount count;
    run_for(project, 1000ms, 20, true, count);
    // The start-up takes part of the second; at 20 per second no more than 21 passes fit.
    EXPECT_GE(count.passes.load(), 3u);
    EXPECT_LE(count.passes.load(), 21u);
    EXPECT_LE(count.rendered.load(), count.passes.load());
}

}  // namespace
}  // namespace zerel::editor
