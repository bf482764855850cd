// Starts the frame-preparation worker: the pool, the queues and shared
// records, the latency observer and the worker thread, and the handle the UI
// thread keeps. Dropping the handle shuts the worker down and joins it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/thread/named_thread.h"
#include "core/thread/worker_pool.h"
#include "editor/app/host_interfaces.h"
#include "editor/worker/frame_worker.h"

namespace zerel::editor::worker {

// Builds the renderer on the worker thread, which then owns it.
using RendererFactory = std::function<Result<std::unique_ptr<FrameRenderer>>()>;

struct WorkerStart {
    RendererFactory make_renderer;
    // The device as the latency observer polls it.
    std::shared_ptr<DevicePoller> device;
    std::filesystem::path project_root;
    std::shared_ptr<const Scene> scene;
    FramePreparationSettings settings;
    std::function<void()> request_repaint;
    std::shared_ptr<WorkerClock<PipelineCommand>> clock;  // absent: the steady clock
    // Absent: the worker starts the simulation thread itself (tests stand in a channel).
    std::optional<Sender<SimulationCommand>> simulation;
    // The gameplay input mailbox the simulation reads; absent: one of its own.
    std::shared_ptr<GameplayInput> input;
};

// What the worker reports once its renderer exists.
struct WorkerReady {
    FrameRenderSettings settings;
    std::optional<Sender<SimulationCommand>> simulation;  // the simulation thread's commands
};

class PipelineHandle {
public:
    PipelineHandle(const PipelineHandle&) = delete;
    PipelineHandle& operator=(const PipelineHandle&) = delete;
    // Sends Shutdown and waits for the worker.
    ~PipelineHandle();

    // Dropped silently when the worker is gone.
    void send(PipelineCommand command);
    // The worker's submissions of the last second.
    FrameTiming status();
    std::optional<WorkerEvent> try_event();
    // Hands the events queue to another owner (the application); try_event then finds nothing.
    std::optional<Receiver<WorkerEvent>> take_event_receiver() {
        return std::exchange(events_, std::nullopt);
    }
    // Takes the newest published frame record, leaving the slot empty.
    std::optional<FrameRecord> take_frame_record();
    // Rewrites the frame request; input events accumulate until the worker takes them. True when
    // the request shows something the one it replaces did not, so the worker has a frame to draw.
    bool write_request(FrameRequest request);
    // True once the worker thread has ended.
    bool finished() const { return finished_->load(); }
    // The latency observer thread exists and has not finished.
    bool latency_observer_running() const { return observer_running_->load(); }

    const SharedRecords& shared() const { return shared_; }
    PresentTracker& tracker() { return *tracker_; }
    const std::shared_ptr<PresentTracker>& shared_tracker() const { return tracker_; }
    size_t pool_threads() const { return pool_threads_; }
    // Items submitted to the work-stealing workers so far.
    uint64_t submitted_items() const { return pool_ ? pool_->counter().load() : 0; }
    Instant ready_at() const { return ready_at_; }

    // The settings the worker started with, as the renderer reported them; the editor's
    // requested settings start from these and then live in the application.
    FrameRenderSettings requested;
    // The scheduling the editor's requested settings start from; each frame request then carries the
    // application's own.
    const float slack_ms = 1.0f;
    const SchedulingMode scheduling = SchedulingMode::Throughput;
    // The UI thread's sender of play viewport reports and game-UI events.
    std::optional<Sender<SimulationCommand>> simulation;

    // What the UI thread's frame intake keeps; only the UI thread touches it.
    struct Intake {
        std::shared_ptr<const RendererReport> report;  // of the last frame taken
        std::optional<Instant> frame_prepared;         // when the last frame taken was prepared
        std::optional<float> snapshot_age_ms;
        std::optional<float> device_poll_ms;
        uint64_t reused_polls = 0;  // intakes that found no new frame
    };
    Intake intake;
    // The device as the UI polls it before each intake; none in tests without one.
    DevicePoller* device() const { return device_.get(); }

private:
    friend Result<std::unique_ptr<PipelineHandle>> start_frame_preparation(WorkerStart start);
    PipelineHandle(Sender<PipelineCommand> inbox, Receiver<WorkerEvent> events)
        : inbox_(std::move(inbox)), events_(std::move(events)) {}

    Sender<PipelineCommand> inbox_;
    std::optional<Receiver<WorkerEvent>> events_;
    SharedRecords shared_;
    std::shared_ptr<PresentTracker> tracker_;
    std::unique_ptr<WorkerPool> pool_;
    size_t pool_threads_ = 1;
    Instant ready_at_{};
    std::shared_ptr<DevicePoller> device_;
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> observer_running_ = std::make_shared<std::atomic<bool>>(true);
    NamedThread thread_;
};

inline constexpr const char* kWorkerInitFailed = "Frame preparation worker failed during initialization";
// Standard error's line, with the cause, when the worker thread ends by a failure.
inline constexpr const char* kWorkerFailed = "Frame preparation worker failed";

// Blocks until the worker's renderer exists.
Result<std::unique_ptr<PipelineHandle>> start_frame_preparation(WorkerStart start);

// The body of "zerel-frame-preparation" once its renderer exists: uploads the
// start scene's resources, reports ready and runs the loop until told to end.
void frame_preparation_worker(WorkerState state, Sender<Result<WorkerReady>> ready, const Scene& start_scene);

}  // namespace zerel::editor::worker
