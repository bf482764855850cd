// Start-up and shutdown of the frame-preparation worker.
#include "editor/worker/pipeline.h"

#include <cstdio>

#include "editor/worker/simulation_link.h"

namespace zerel::editor::worker {

PipelineHandle::~PipelineHandle() {
    // Has to precede the join, since the worker loops until told to end. Joining in the
    // destructor's body also keeps pool_ alive until the worker, which holds only a raw pointer to
    // it, is done.
    inbox_.send(PipelineCommand{.kind = PipelineCommand::Kind::Shutdown});
    // A handle dropped because an earlier start-up step failed has no thread yet.
    if (thread_.joinable()) thread_.join();
    // The tracker closes the observer's queue and joins it when its last holder lets go.
}

void PipelineHandle::send(PipelineCommand command) {
    // Counted before the send: the other way round, the worker could take the command before the
    // count includes it.
    if (PipelineCommand::simulation_bound(command.kind)) shared_.simulation_commands_queued->fetch_add(1);
    inbox_.send(std::move(command));
}

FrameTiming PipelineHandle::status() {
    std::lock_guard lock(shared_.status->mutex);
    FrameTiming& timing = shared_.status->value.timing;
    const Instant now = std::chrono::steady_clock::now();
    // Relies on the oldest instant being at the front, and drops frames exactly one second old
    // too. With now at 10.0 s, frames at 8.9, 9.0 and 9.5 leave only 9.5. The caller gets a copy
    // made under the lock.
    while (!timing.frames.empty() && timing.frames.front() <= now - std::chrono::seconds(1))
        timing.frames.pop_front();
    return timing;
}

std::optional<WorkerEvent> PipelineHandle::try_event() {
    // An empty result means either that take_event_receiver gave the queue away or that no event
    // is waiting; the caller can't tell which.
    if (!events_) return std::nullopt;
    auto event = events_->try_receive();
    if (!event) return std::nullopt;
    return std::move(*event);
}

std::optional<FrameRecord> PipelineHandle::take_frame_record() {
    std::lock_guard lock(shared_.record->mutex);
    return std::exchange(shared_.record->value, std::nullopt);
}

namespace {

// The reference instant and the frame interval move with every pass and show nothing new.
bool same_view(const FrameRequest& a, const FrameRequest& b) {
    // Input events, look movement and the sticky flag are left out because write_request tests
    // them separately: they are news by being present, not by differing from the last request.
    return a.highlight == b.highlight && a.scene == b.scene && a.viewport_size[0] == b.viewport_size[0] &&
           a.viewport_size[1] == b.viewport_size[1] && a.uncapped_size == b.uncapped_size &&
           a.settings == b.settings && a.camera == b.camera && a.slack_ms == b.slack_ms &&
           a.scheduling == b.scheduling;
}

}  // namespace

bool PipelineHandle::write_request(FrameRequest request) {
    {
        // The simulation hears play from this camera while the game does not drive the view.
        Locked<OrbitCamera>& camera = *shared_.simulation.editor_camera;
        // This lock ends with the block, before the request's lock is taken, so the two are never
        // held together.
        std::lock_guard camera_lock(camera.mutex);
        camera.value = request.camera;
    }
    std::lock_guard lock(shared_.request->mutex);
    auto& slot = shared_.request->value;
    // Worked out before the merge, while the request holds only this call's input. If the slot
    // still has two unread events and an identical view arrives without input, the result is false
    // and both events stay queued. An empty slot makes any request news.
    const bool news = !slot || !same_view(*slot, request) || !request.input_events.empty() ||
                      request.look_delta[0] != 0.0f || request.look_delta[1] != 0.0f || request.sticky;
    if (slot) {
        // The older events go first, so the worker reads them in the order they came. Look
        // movement adds up: an unread 3 and a new 2 become 5. Without this merge, input written
        // between two worker passes would be lost.
        std::vector<InputEvent> queued = std::move(slot->input_events);
        queued.insert(queued.end(), request.input_events.begin(), request.input_events.end());
        request.input_events = std::move(queued);
        request.look_delta[0] += slot->look_delta[0];
        request.look_delta[1] += slot->look_delta[1];
        request.sticky = request.sticky || slot->sticky;
    }
    slot = std::move(request);
    return news;
}

void frame_preparation_worker(WorkerState state, Sender<Result<WorkerReady>> ready,
                              const Scene& start_scene) {
    state.renderer->enable_particle_counters();
    state.renderer->set_resize_settle_time(std::chrono::milliseconds(150));
    if (state.tracker) state.renderer->set_band_gate(state.tracker->band_gate());
    FrameRenderSettings settings = state.renderer->settings();
    {
        std::lock_guard lock(state.shared.status->mutex);
        state.shared.status->value.gpu_timestamps = state.renderer->gpu_timestamps();
    }
    if (start_scene.player_spawn) {
        // Changed in the local copy as well as in the renderer, because that copy goes out in
        // WorkerReady and becomes the handle's requested settings.
        settings.grid = false;
        state.renderer->apply_settings(settings);
    }
    // A failed upload is reported but does not stop the start; the worker still becomes ready.
    if (Status uploaded = state.renderer->upload_scene_resources(start_scene, true); !uploaded.ok())
        report_file_failure(state, uploaded.error().one_line());
    // The UI thread blocks in start_frame_preparation until this arrives, so the set-up above is
    // finished before it gets the handle. If nobody can receive the report, the loop never starts.
    if (ready.send(WorkerReady{settings, state.simulation}) != SendStatus::Sent) return;
    ready.close();
    prepare_frame(state);
}

Result<std::unique_ptr<PipelineHandle>> start_frame_preparation(WorkerStart start) {
    // Comes first, so a failure returns before any thread has been started.
    std::unique_ptr<WorkerPool> pool = ZEREL_TRY(build_worker_pool(start.settings.workers));
    auto [inbox_sender, inbox] = make_unbounded_channel<PipelineCommand>();
    auto [events_sender, events] = make_unbounded_channel<WorkerEvent>();
    // One slot is enough for the start-up answer, so the worker thread need not wait for the UI
    // thread to take it.
    auto [ready_sender, ready] = make_bounded_channel<Result<WorkerReady>>(1);
    auto [latency_sender, latency] = make_bounded_channel<SubmissionDone>(kLatencyQueueCapacity);

    // The constructor is private and open only to this friend function, which rules out
    // std::make_unique.
    std::unique_ptr<PipelineHandle> handle(new PipelineHandle(inbox_sender, std::move(events)));
    // Must happen before shared_ is copied into the handover, or the worker would go on using the
    // default mailbox.
    if (start.input) handle->shared_.simulation.input = start.input;
    handle->device_ = start.device;
    handle->pool_threads_ = pool->thread_count();
    handle->pool_ = std::move(pool);

    auto observer = NamedThread::spawn(
        "zerel-latency-observer", [latency = std::make_shared<Receiver<SubmissionDone>>(std::move(latency)),
                                   device = start.device, running = handle->observer_running_]() mutable {
            // Without a device there is nothing to poll; the thread goes straight on to clear the
            // running flag.
            if (device) latency_observer_thread(std::move(*latency), device);
            running->store(false);
        });
    if (!observer.ok()) return std::move(observer).error().context("start latency observer");
    handle->tracker_ =
        std::make_shared<PresentTracker>(handle->shared_.history, start.request_repaint,
                                         std::move(latency_sender), std::move(observer).value());

    // Everything the worker thread takes over; a shared box lets the thread body be copyable.
    struct Handover {
        WorkerStart start;
        Receiver<PipelineCommand> inbox;
        Sender<PipelineCommand> inbox_sender;
        Sender<WorkerEvent> events;
        Sender<Result<WorkerReady>> ready;
        SharedRecords shared;
        std::shared_ptr<PresentTracker> tracker;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // start is moved from here on, so the device, input and repaint callback are read from it
    // above. The inbox sender is copied, because the handle sends through its own while the
    // simulation gets this one.
    auto handover = std::make_shared<Handover>(
        Handover{std::move(start), std::move(inbox), inbox_sender, std::move(events_sender),
                 std::move(ready_sender), handle->shared_, handle->tracker_, handle->finished_});
    // Lent to the renderer and the simulation; the handle keeps it until the worker has ended.
    WorkerPool* lent_pool = handle->pool_.get();
    auto thread = NamedThread::spawn("zerel-frame-preparation", [handover, lent_pool]() mutable {
        auto finished = handover->finished;
        // Kept outside the handover, so that a failure that drops the handover can still report.
        Sender<Result<WorkerReady>> ready = handover->ready;
        try {
            // Moved into a local of the try block, so that everything the worker owns is destroyed
            // on this thread before a handler runs or the finished flag is set.
            Handover h = std::move(*handover);
            handover.reset();
            auto renderer = h.start.make_renderer();
            // Lent before the simulation starts and before any scene upload, so the renderer has
            // the pool from its first work on.
            if (renderer.ok()) renderer.value()->lend_worker_pool(lent_pool);
            if (!renderer.ok()) {
                (void)ready.send(std::move(renderer).error());
            } else {
                WorkerState state{.renderer = std::move(renderer).value(),
                                  .clock = h.start.clock
                                               ? h.start.clock
                                               : std::make_shared<SteadyWorkerClock<PipelineCommand>>(),
                                  .inbox = std::move(h.inbox),
                                  .events = std::move(h.events),
                                  .request_repaint = h.start.request_repaint,
                                  .simulation = std::move(h.start.simulation),
                                  .shared = h.shared,
                                  .tracker = h.tracker,
                                  .project_root = h.start.project_root,
                                  .render_scene = render_scene_for(h.start.scene)};
                Status simulation = ok_status();
                // The simulation gets a sender into the worker's own inbox, through which its
                // snapshots and frame notices arrive. A sender supplied in WorkerStart skips this
                // step.
                if (!state.simulation)
                    simulation = start_simulation(state, std::move(h.inbox_sender), lent_pool,
                                                  h.start.settings.script_backend == ScriptBackend::Rust);
                // Without its simulation the worker ends before it is ready.
                if (simulation.ok())
                    frame_preparation_worker(std::move(state), std::move(h.ready), *h.start.scene);
                else
                    (void)ready.send(std::move(simulation).error());
            }
        } catch (const std::exception& failure) {
            // A failing worker ends its thread; the UI's health check reports it once it ran and
            // points the user here for the cause.
            std::fprintf(stderr, "%s: %s\n", kWorkerFailed, failure.what());
            (void)ready.send(Error(failure.what()));
        } catch (...) {
            std::fprintf(stderr, "%s: unknown failure\n", kWorkerFailed);
            (void)ready.send(Error("unknown failure"));
        }
        // Outside the try block, so that normal and failing ends both reach it.
        finished->store(true);
    });
    if (!thread.ok()) return std::move(thread).error();
    handle->thread_ = std::move(thread).value();

    auto report = ready.receive();
    // Covers two failures: no report at all, which leaves only the general message, and a report
    // holding an error, which keeps its cause with that message as context.
    if (!report || !*report) {
        handle->thread_.detach();
        return report ? std::move(*report).error().context(kWorkerInitFailed) : Error(kWorkerInitFailed);
    }
    // These are the settings after the worker's own changes, so for a start scene with a player
    // spawn the editor begins with the grid off.
    handle->requested = (*report)->settings;
    handle->simulation = std::move((*report)->simulation);
    handle->ready_at_ = std::chrono::steady_clock::now();
    return handle;
}

}  // namespace zerel::editor::worker
