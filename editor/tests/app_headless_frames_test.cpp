// The headless run's viewport frames over the worker threads and the null renderer: the first
// pass asks for a frame, an idle run soon asks for no more, and passes asking for frames follow the cap.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "editor/program/headless_run.h"
#include "editor/tests/app_test_support.h"
#include "editor/worker/headless_services.h"

namespace zerel::editor {
namespace {

using namespace std::chrono_literals;

struct FrameCount {
    std::atomic<uint64_t> rendered{0};
    std::atomic<uint64_t> passes{0};
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> pass_times;  // guarded by `mutex`
};

// Runs the headless editor until `done` holds (checked each millisecond; a run that never gets
// there fails after five minutes); `wanted` makes every pass ask for a frame and the next pass.
void run_until(const std::filesystem::path& project, uint32_t max_fps, bool wanted, FrameCount& count,
               const std::function<bool()>& done, const char* what) {
    auto signal = std::make_shared<HeadlessSignal>();
    HeadlessServices services = worker::null_renderer_services();
    auto inner = services.request_frame;
    ASSERT_TRUE(inner);
    services.request_frame = [&, inner, signal](EditorApp& app, uint32_t width, uint32_t height, bool asked) {
        inner(app, width, height, asked || wanted);
        count.rendered = app.rendered_frames;
        {
            std::lock_guard lock(count.mutex);
            count.pass_times.push_back(std::chrono::steady_clock::now());
        }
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
    const auto give_up = std::chrono::steady_clock::now() + 300s;
    while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(done()) << "gave up after five minutes waiting for " << what;
    raise_headless_quit(*signal);
    run.join();
    EXPECT_TRUE(result.ok()) << result.error().one_line();
}

TEST_F(AppFixture, IdleHeadlessRunStopsAskingForFrames) {
    FrameCount count;
    // A run that kept asking for frames would make hundreds of passes in 600 ms at 1000 a second; the
    // start may add a pass or two (a worker event, a finished job). A slow machine only makes fewer.
    const auto began = std::chrono::steady_clock::now();
    run_until(
        project, 1000, false, count, [&] { return std::chrono::steady_clock::now() - began >= 600ms; },
        "600 ms to pass");
    EXPECT_LE(count.passes.load(), 3u);
    EXPECT_LE(count.rendered.load(), 2u);
}

TEST_F(AppFixture, HeadlessFramesFollowTheFrameRateCap) {
    FrameCount count;
    // Eleven passes that each ask for the next: at 20 a second their ten intervals span at least
    // nine of 50 ms (the first may be cut short by the cap's grid); a slow machine only spreads them.
    constexpr size_t kPasses = 11;
    run_until(
        project, 20, true, count, [&] { return count.passes.load() >= kPasses; }, "eleven passes");
    std::lock_guard lock(count.mutex);
    ASSERT_GE(count.pass_times.size(), kPasses);
    const auto span = count.pass_times[kPasses - 1] - count.pass_times[0];
    EXPECT_GE(span, 9 * 50ms) << "ten intervals in "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(span).count() << " ms";
    EXPECT_LE(count.rendered.load(), count.passes.load());
}

}  // namespace
}  // namespace zerel::editor
