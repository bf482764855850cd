// What the worker reports, turned into messages, job results and play state.
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

using Kind = WorkerEvent::Kind;

// Compared whole as the last console line when play starts, so a change of wording in the editor
// has to be repeated here.
constexpr char kPlayNotice[] =
    "Game updates run per render frame · physics/fixed scripts at 60 Hz · changes are restored when you "
    "stop.";

class WorkerEvents : public AppFixture {
protected:
    // The assertion stands here because a fatal failure in SetUp makes GoogleTest skip the test
    // body, which uses `app` unchecked.
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        // Throws away the commands sent while the app was created, so a test that counts commands
        // sees only its own.
        host.worker->take_commands();
        startup_lines = app->console_log.size();
    }
    // Assumes the log has only grown since `startup_lines` was taken; a shorter log would put the
    // start of the range past its end.
    std::vector<std::string> new_console_lines() {
        std::vector<std::string> lines = console_messages(*app);
        return {lines.begin() + static_cast<ptrdiff_t>(startup_lines), lines.end()};
    }

    // As a member of the derived class it is destroyed before the base's host, environment and
    // folder, which it was built on.
    std::unique_ptr<EditorApp> app;
    size_t startup_lines = 0;
};

TEST_F(WorkerEvents, AnEndedWorkerIsReportedOnce) {
    // The flag stays set through all three polls, so only the app's own memory of having reported
    // keeps the later ones quiet.
    host.worker->finished = true;
    for (int pass = 0; pass < 3; ++pass) app->poll_worker_events();
    std::vector<std::string> lines = new_console_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "Frame preparation worker stopped unexpectedly. Restart the editor; see stderr for the failure.");
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].count, 1u);
    EXPECT_TRUE(app->pipeline.worker_failure_reported);
}

TEST_F(WorkerEvents, PlayReportsOfAnotherEpochAreIgnored) {
    app->start_play();
    startup_lines = app->console_log.size();  // past the play notice
    uint64_t epoch = app->play_epoch;
    // The third value depends on the kind: the play epoch here, the script backend for reloads (1
    // Rust, 0 C#) and an error flag for log lines. An epoch one too low and one too high are both
    // tried, since only an equal one may act.
    host.worker->send_event({Kind::PlayFailed, "old failure", epoch - 1});
    host.worker->send_event({Kind::SimulationPaused, "old fault", epoch + 1});
    app->poll_worker_events();
    EXPECT_TRUE(app->playing);
    EXPECT_FALSE(app->paused);
    EXPECT_TRUE(new_console_lines().empty());

    host.worker->send_event({Kind::SimulationPaused, "fault", epoch});
    app->poll_worker_events();
    EXPECT_TRUE(app->paused);
    host.worker->send_event({Kind::PlayFailed, "fatal", epoch});
    app->poll_worker_events();
    EXPECT_FALSE(app->playing);
    EXPECT_EQ(new_console_lines(), (std::vector<std::string>{"fault", "fatal"}));
    // Play comes from `start_play` and Stop from the fatal failure. The ignored events and the
    // pause send nothing, hence exactly two.
    std::vector<PipelineCommand> commands = host.worker->take_commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, PipelineCommand::Kind::Play);
    EXPECT_EQ(commands[0].play_epoch, epoch);
    EXPECT_EQ(commands[1].kind, PipelineCommand::Kind::Stop);
}

TEST_F(WorkerEvents, ScriptsLoadedWhilePlayWaitsStartsPlayWithoutToast) {
    app->play_after_load = true;
    app->pipeline.scripts_loading = true;
    host.worker->send_event({Kind::ReloadSucceeded, "loader log", 1});
    app->poll_worker_events();
    EXPECT_TRUE(app->playing);
    // Cleared once used, or the next successful load would start play again.
    EXPECT_FALSE(app->play_after_load);
    EXPECT_FALSE(app->pipeline.scripts_loading);
    EXPECT_TRUE(app->toasts.empty());
    EXPECT_EQ(new_console_lines(),
              (std::vector<std::string>{"loader log", "Rust scripts loaded. Ready to play.", kPlayNotice}));

    // Now no play is waiting for the load, so the same kind of event brings up a toast.
    host.worker->send_event({Kind::ReloadSucceeded, "again", 0});
    app->poll_worker_events();
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].message, "C# scripts built and loaded");
    EXPECT_EQ(app->toasts[0].kind, ToastKind::Success);
}

TEST_F(WorkerEvents, ScriptsFailedFailsTheReloadJobAndCancelsPlay) {
    uint64_t job = app->start_job("reload");
    // This is the link from the event to the job: the event itself carries no job id.
    app->pending_reload_job = job;
    app->play_after_load = true;
    host.worker->send_event({Kind::ReloadFailed, "CS0001 broken", 0});
    app->poll_worker_events();
    EXPECT_FALSE(app->pending_reload_job);
    EXPECT_FALSE(app->play_after_load);
    EXPECT_FALSE(app->playing);
    const JobRecord* record = app->job_log.find(job);
    // Stops here if the job is gone, because the next lines go through the pointer.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->as_object().find("status")->as_string(), "failed");
    EXPECT_EQ(record->as_object().find("error")->as_string(), "CS0001 broken");
    EXPECT_EQ(app->last_activity->text, "CS0001 broken");
    EXPECT_TRUE(app->console_log.back().is_error);
}

TEST_F(WorkerEvents, ABatchIsHandledInArrivalOrder) {
    uint64_t job = app->start_job("reload");
    app->pending_reload_job = job;
    host.worker->send_event({Kind::Log, "info line", 0});
    // Two successes with different backends arrive in one poll. The later one decides
    // `loaded_backend`, while the earlier one finishes the job and clears the way for nothing else
    // to claim it.
    host.worker->send_event({Kind::ReloadSucceeded, "first", 1});
    host.worker->send_event({Kind::Log, "error line", 1});
    host.worker->send_event({Kind::ReloadSucceeded, "second", 0});
    host.worker->send_event({Kind::Error, "worker error", 0});
    app->poll_worker_events();
    EXPECT_EQ(app->pipeline.loaded_backend, 0);
    EXPECT_EQ(
        new_console_lines(),
        (std::vector<std::string>{"info line", "first", "Rust scripts loaded. Ready to play.", "error line",
                                  "second", "C# scripts loaded. Ready to play.", "worker error"}));
    // Only the first load finished the job.
    EXPECT_EQ(app->job_log.find(job)->as_object().find("result")->as_object().find("log")->as_string(),
              "first");
    EXPECT_FALSE(app->console_log[startup_lines].is_error);
    // Each successful load adds two lines, its log and the ready notice, so the error line is
    // fourth: info, first, ready, error.
    EXPECT_TRUE(app->console_log[startup_lines + 3].is_error);
}

}  // namespace
}  // namespace zerel::editor
