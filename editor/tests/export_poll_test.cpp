// What the editor does with the export job's messages: Console lines, the
// log, the agent's job result, and a job that stops without a result.
#include "editor/export/export_task.h"
#include "editor/tests/cmd_scene_support.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

using ExportPollTest = CommandFixture;

TEST_F(ExportPollTest, LinesThenTheResult) {
    auto [sender, receiver] = make_unbounded_channel<ExportMessage>();
    // The task takes the receiving end, so the test plays the worker by holding the sender.
    app->export_job = std::make_unique<ExportTask>(std::move(receiver));
    app->pending_export_job = app->start_job("export");
    const uint64_t id = *app->pending_export_job;
    // Nothing has been sent yet but the sender is alive, so the job must survive this poll.
    poll_export(*app);
    EXPECT_TRUE(app->export_job);
    (void)sender.send(ExportMessage(ExportProgress{"Exporting g"}));
    (void)sender.send(ExportMessage(ExportProgress{"Exported g"}));
    (void)sender.send(ExportMessage(ExportFinished{fs::path("/games/g/g")}));
    // A single poll takes all three messages, and the finished one ends the job.
    poll_export(*app);
    EXPECT_FALSE(app->export_job);
    // Both progress lines are kept in order in the job's log, next to the path of the executable.
    EXPECT_EQ(
        compact(ok("job.get", fmt::format(R"({{"job_id": {}}})", id))),
        fmt::format(R"({{"id":{},"kind":"export","result":{{"executable":"/games/g/g","log":["Exporting g",)"
                    R"("Exported g"]}},"status":"succeeded"}})",
                    id));
    EXPECT_EQ(app->console_log.back().message, "Exported g");
    ASSERT_TRUE(app->export_result);
    EXPECT_TRUE(app->export_result->ok);
}

// Both blocks use the fixture's one app, so the second export starts after a failed one.
TEST_F(ExportPollTest, FailuresAndAStoppedWorker) {
    {
        auto [sender, receiver] = make_unbounded_channel<ExportMessage>();
        app->export_job = std::make_unique<ExportTask>(std::move(receiver));
        app->pending_export_job = app->start_job("export");
        (void)sender.send(ExportMessage(ExportFinished{Error("disk full").context("Copying a")}));
        poll_export(*app);
        // The context goes in front of the cause, "Copying a" before "disk full". The Console line
        // adds "Export failed: ", while the stored result has the bare error text.
        EXPECT_EQ(app->console_log.back().message, "Export failed: Copying a: disk full");
        EXPECT_EQ(app->export_result->text, "Copying a: disk full");
    }
    {
        auto [sender, receiver] = make_unbounded_channel<ExportMessage>();
        app->export_job = std::make_unique<ExportTask>(std::move(receiver));
        app->pending_export_job = app->start_job("export");
        const uint64_t id = *app->pending_export_job;
        { auto dropped = std::move(sender); }
        // The sender was destroyed without a finished message. The poll must tell this closed
        // channel from one that is merely empty, or the job would stay running for good.
        poll_export(*app);
        EXPECT_FALSE(app->export_job);
        const JsonValue job = ok("job.get", fmt::format(R"({{"job_id": {}}})", id));
        EXPECT_EQ(at(job, "error"), JsonValue("Export worker stopped"));
    }
}

}  // namespace
}  // namespace zerel::command_testing
