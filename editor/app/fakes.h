// Fakes of the host interfaces, for running the application state on the CPU
// in tests: they record what the application asks of them and let a test
// inject worker events, a worker that dies, or a folder picked in a dialog.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editor/app/host_interfaces.h"

namespace zerel::editor {

struct FakeUiHost final : UiHost {
    void request_repaint() override { ++repaints; }
    void send_close() override { ++close_requests; }
    void set_window_title(const std::string& title) override { titles.push_back(title); }
    void install_theme(const EditorTheme&) override { ++themes_installed; }
    void send_viewport_command(const ViewportCommand& command) override {
        viewport_commands.push_back(command);
        if (command.kind == ViewportCommand::Kind::Close) ++close_requests;
    }

    std::atomic<int> repaints = 0;
    std::vector<ViewportCommand> viewport_commands;
    int close_requests = 0;
    std::vector<std::string> titles;
    int themes_installed = 0;
};

struct FakeRenderState final : RenderState {};

struct FakeFileDialogs final : FileDialogs {
    std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                     const std::filesystem::path& start) override;
    Result<std::vector<std::filesystem::path>> pick_files(const std::string& title,
                                                          const FileFilter& filter) override;
    // Answers given in order; cancel once they run out.
    std::deque<std::optional<std::filesystem::path>> answers;
    std::deque<Result<std::vector<std::filesystem::path>>> file_answers;
    std::vector<std::string> titles;
    std::vector<FileFilter> filters;
};

// What every fake worker started from one state shares with the test.
struct FakeWorkerState {
    std::mutex mutex;
    std::vector<PipelineCommand> commands;  // guarded by mutex
    WorkerStatusReport status;              // guarded by mutex
    std::atomic<bool> finished = false;
    uint64_t play_epochs = 0;
    int starts = 0;
    std::optional<std::string> start_error;                   // the next start fails with this
    std::optional<Sender<WorkerEvent>> events;                // of the newest worker
    std::shared_ptr<const PlayFrame> play_frame;              // guarded by mutex
    std::optional<worker::GameGraphicsState> graphics_state;  // the last published; guarded by mutex
    int graphics_publications = 0;                            // guarded by mutex

    void send_event(WorkerEvent event);
    std::vector<PipelineCommand> take_commands();
};

// Starts fake workers over `state`.
StartFramePreparation fake_frame_preparation(std::shared_ptr<FakeWorkerState> state);

// A complete set of fakes and the creation context built from them.
struct FakeHost {
    std::shared_ptr<FakeUiHost> ui = std::make_shared<FakeUiHost>();
    std::shared_ptr<FakeRenderState> render_state = std::make_shared<FakeRenderState>();
    std::shared_ptr<FakeWorkerState> worker = std::make_shared<FakeWorkerState>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();

    FakeHost();
    CreationContext context() const;
};

}  // namespace zerel::editor
