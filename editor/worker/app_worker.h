// The application's view of a running frame-preparation worker: its commands
// mapped onto the worker's, its status report read from the shared records.
#pragma once

#include <functional>
#include <memory>

#include "editor/app/host_interfaces.h"
#include "editor/worker/pipeline.h"

namespace zerel::editor::worker {

class AppFrameWorker final : public FrameWorker {
public:
    AppFrameWorker(std::unique_ptr<PipelineHandle> pipeline, AdapterDescription adapter)
        : pipeline_(std::move(pipeline)), adapter_(std::move(adapter)) {}

    void send(editor::PipelineCommand command) override;
    bool finished() const override { return pipeline_->finished(); }
    WorkerStatusReport status() const override;
    uint64_t next_play_epoch() override { return ++play_epochs_; }
    void send_game_ui_events(uint64_t session, std::vector<GameUiEvent> events) override;
    void send_viewport_report(uint64_t session, std::array<float, 5> sizes, uint32_t hovered,
                              uint32_t pressed) override;
    std::shared_ptr<const PlayFrame> latest_frame() const override;
    void publish_graphics_state(const GameGraphicsState& state) override;

    PipelineHandle& pipeline() { return *pipeline_; }

private:
    std::unique_ptr<PipelineHandle> pipeline_;
    AdapterDescription adapter_;
    uint64_t play_epochs_ = 0;
};

// How a worker start is made for the project the application opens.
using WorkerStartFor = std::function<WorkerStart(const FramePreparationRequest&)>;

// The application's StartFramePreparation over real worker threads.
StartFramePreparation frame_preparation_starter(WorkerStartFor make_start, AdapterDescription adapter);

}  // namespace zerel::editor::worker
