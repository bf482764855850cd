// The headless signal and the frameless headless run.
#include <thread>

#include "editor/program/headless_run.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

using namespace std::chrono_literals;

// Checks the signal object that steers a headless run, then the run itself. Repaint requests keep
// the earliest deadline, and wake and quit are flags on the same object. A run blocks its caller
// until quit is raised or the app cannot be created, so the quit test runs it on a second thread.
// The last test drives a single frame pass directly with a clock it controls.
TEST(HeadlessSignal, EarlierDeadlinesWin) {
    HeadlessSignal signal;
    request_headless_repaint(signal, 10, 0);
    ASSERT_TRUE(signal.repaint_deadline);
    auto later = *signal.repaint_deadline;
    request_headless_repaint(signal, 20, 0);
    EXPECT_EQ(*signal.repaint_deadline, later);
    request_headless_repaint(signal, 0, 5);
    EXPECT_LT(*signal.repaint_deadline, later);
    auto earliest = *signal.repaint_deadline;
    request_headless_repaint(signal, UINT64_MAX, 0);  // no repaint wanted
    EXPECT_EQ(*signal.repaint_deadline, earliest);
    wake_headless_logic(signal);
    EXPECT_TRUE(signal.wake);
    raise_headless_quit(signal);
    EXPECT_TRUE(signal.quit);
}

TEST(HeadlessRun, FrameInterval) {
    // A billion nanoseconds over 60 is 16,666,666.67, which comes out rounded up. A rate of 0
    // gives one second instead of a division by zero.
    EXPECT_EQ(headless_frame_interval(60).count(), 16'666'667);
    EXPECT_EQ(headless_frame_interval(0).count(), 1'000'000'000);
    EXPECT_EQ(headless_frame_interval(1000).count(), 1'000'000);
}

TEST_F(AppFixture, HeadlessRunEndsWhenQuitIsRaised) {
    auto signal = std::make_shared<HeadlessSignal>();
    AppLaunchSettings settings;
    settings.project = project;
    // Starts as an error so that only the run can make it ok. The thread writes it, and it is read
    // only after join.
    Status result = Error("not run");
    std::thread run([&] {
        result = run_headless(frameless_services(), HeadlessDisplaySettings{}, signal, std::move(settings));
    });
    std::this_thread::sleep_for(50ms);
    wake_headless_logic(*signal);
    raise_headless_quit(*signal);
    run.join();
    EXPECT_TRUE(result.ok()) << result.error().one_line();
}

TEST_F(AppFixture, HeadlessRunReturnsTheApplicationsError) {
    auto signal = std::make_shared<HeadlessSignal>();
    AppLaunchSettings settings;
    settings.project = project;
    // The missing scene ends the run by itself, so it can be called on this thread with no quit
    // raised.
    settings.scene = project / "Scenes" / "missing.zerel";
    Status result =
        run_headless(frameless_services(), HeadlessDisplaySettings{}, signal, std::move(settings));
    EXPECT_FALSE(result.ok());
}

TEST_F(AppFixture, FramePassAgesToastsExceptInGames) {
    auto app = make_app();
    ASSERT_TRUE(app);
    MonotonicInstant now = app->clock();
    // The clock reads a local variable, so the toast ages nine seconds without waiting.
    app->clock = [&] { return now; };
    app->set_status_message("old");
    now += 9s;
    // The toast is already old enough here, and only game mode keeps it; the same pass with the
    // mode off removes it.
    app->game_mode = true;
    headless_frame_pass(*app);
    EXPECT_EQ(app->toasts.size(), 1u);
    app->game_mode = false;
    headless_frame_pass(*app);
    EXPECT_TRUE(app->toasts.empty());
}

}  // namespace
}  // namespace zerel::editor
