// The export job on a thread of its own, and the editor's side of its
// channel: progress lines into the Console, the result into the job log.
#pragma once

#include <memory>

#include "core/thread/channel.h"
#include "editor/app/host_interfaces.h"
#include "script/export/export.h"

namespace zerel {}  // namespace zerel
namespace zerel::editor {
class EditorApp;
}  // namespace zerel::editor
namespace zerel {
using editor::EditorApp;

// Body of the job's thread: progress lines, then exactly one Finished.
void export_thread(ExportOptions options, Sender<ExportMessage> sender);

class ExportTask final : public editor::BackgroundTask {
public:
    static Result<std::unique_ptr<ExportTask>> start(ExportOptions options);
    explicit ExportTask(Receiver<ExportMessage> receiver) : receiver_(std::move(receiver)) {}
    Receiver<ExportMessage>& receiver() { return receiver_; }

private:
    Receiver<ExportMessage> receiver_;
};

// Drains the running export's messages without waiting; on its end reports
// the outcome and finishes the agent's job.
void poll_export(EditorApp& app);

}  // namespace zerel
