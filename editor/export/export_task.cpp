// Running the export job beside the editor and reading back what it sends.
#include "editor/export/export_task.h"

#include <fmt/format.h>

#include "core/thread/named_thread.h"
#include "editor/app/editor_app.h"

namespace zerel {

namespace fs = std::filesystem;

// Runs a game export on a thread of its own and reports to the editor through a channel. The
// worker sends one message per progress line and then one with the final result, be it success or
// failure. Send results are dropped, so the job runs on even when nobody receives any more. On the
// editor's side, poll_export drains the waiting messages and has to be called repeatedly until the
// result arrives.
void export_thread(ExportOptions options, Sender<ExportMessage> sender) {
    Sender<ExportMessage> progress_sender = sender;
    Result<fs::path> result = run_export(options, [&](const std::string& line) {
        (void)progress_sender.send(ExportMessage(ExportProgress{line}));
    });
    (void)sender.send(ExportMessage(ExportFinished{std::move(result)}));
}

Result<std::unique_ptr<ExportTask>> ExportTask::start(ExportOptions options) {
    auto [sender, receiver] = make_unbounded_channel<ExportMessage>();
    NamedThread thread = ZEREL_TRY(
        NamedThread::spawn("export", [options = std::move(options), sender = std::move(sender)]() mutable {
            export_thread(std::move(options), std::move(sender));
        }));
    // The job owns everything it uses; closing the editor does not wait for it.
    thread.detach();
    return std::make_unique<ExportTask>(std::move(receiver));
}

void poll_export(EditorApp& app) {
    auto* task = dynamic_cast<ExportTask*>(app.export_job.get());
    // No job, or a job of another type, is left alone.
    if (task == nullptr) return;
    std::optional<Result<fs::path>> finished;
    while (!finished) {
        Received<ExportMessage> message = task->receiver().try_receive();
        if (!message) {
            // A channel closed without a result means the worker ended early; turning that into an
            // error keeps the job from staying pending forever. With an empty channel, only this
            // round ends.
            if (message.error() == ReceiveError::Disconnected)
                finished = Result<fs::path>(Error("Export worker stopped"));
            break;
        }
        if (auto* progress = std::get_if<ExportProgress>(&*message)) {
            // The notification comes first because the next line moves the text out.
            app.push_notification(progress->line, false);
            app.export_log.push_back(std::move(progress->line));
        } else {
            finished = std::move(std::get<ExportFinished>(*message).result);
        }
    }
    if (!finished) return;
    // Destroys the task, so `task` must not be used below; the result has already been moved into
    // `finished`.
    app.export_job.reset();
    // The waiting id is taken and cleared in one step, so a later call cannot finish the same job
    // again.
    std::optional<uint64_t> job = std::exchange(app.pending_export_job, std::nullopt);
    if (finished->ok()) {
        std::string path = finished->value().string();
        app.set_status_message_owned(editor::ToastKind::Success, "Exported game to " + path);
        if (job) {
            JsonArray log;
            for (const std::string& line : app.export_log) log.emplace_back(line);
            JsonMap result;
            result.insert_or_assign("executable", JsonValue(path));
            result.insert_or_assign("log", JsonValue(std::move(log)));
            app.finish_job(*job, JsonValue(std::move(result)));
        }
        app.export_result = editor::ExportOutcome{true, path};
    } else {
        std::string text = finished->error().one_line();
        app.report_error_owned("Export failed: " + text);
        if (job) app.finish_job(*job, editor::JobFailure{text});
        app.export_result = editor::ExportOutcome{false, text};
    }
}

}  // namespace zerel
