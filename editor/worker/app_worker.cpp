// The application's frame worker over the frame-preparation threads.
#include "editor/worker/app_worker.h"

#include "core/utf8.h"
#include "editor/worker/game_requests.h"

namespace zerel::editor::worker {

// Translates an application command into the worker's own vocabulary and queues it on the
// pipeline. Pause and Step can skip that queue and go directly to the simulation. A LoadGameplay
// command without a build sends nothing at all.
void AppFrameWorker::send(editor::PipelineCommand command) {
    using AppKind = editor::PipelineCommand::Kind;
    // This counter tells whether the worker still holds commands meant for the simulation. A Pause
    // sent directly while a Play is still queued would arrive before the Play it should follow, so
    // the direct route needs a count of zero.
    std::atomic<uint32_t>& queued = *pipeline_->shared().simulation_commands_queued;
    const bool pause_or_step = command.kind == AppKind::Pause || command.kind == AppKind::Step;
    // With nothing for the simulation still queued in the worker, sending straight keeps the order.
    if (pause_or_step && pipeline_->simulation && queued.load() == 0) {
        // The result of either send is discarded, so a failed one is not reported to the caller.
        if (command.kind == AppKind::Pause)
            (void)pipeline_->simulation->send(sim::Pause{command.paused});
        else
            (void)pipeline_->simulation->send(sim::Step{});
        return;
    }
    PipelineCommand out;
    // There is no default case: a kind added to the enum needs a case here, or `out` would be sent
    // as it was default-constructed.
    switch (command.kind) {
        case AppKind::LoadScene:
            out = {.kind = PipelineCommand::Kind::SceneChanged, .scene = command.scene, .opened = command.opened};
            break;
        case AppKind::Play:
            // The epoch travels with both Play and Stop. `next_play_epoch` increments before
            // returning, so the first one it hands out is 1.
            out = {.kind = PipelineCommand::Kind::Play,
                   .scene = command.scene,
                   .path = command.scene_path,
                   .play_epoch = command.play_epoch};
            break;
        case AppKind::Stop:
            out = {.kind = PipelineCommand::Kind::Stop,
                   .scene = command.scene,
                   .play_epoch = command.play_epoch};
            break;
        case AppKind::Shutdown:
            out = {.kind = PipelineCommand::Kind::Shutdown};
            break;
        case AppKind::ResetAccumulation:
            out = {.kind = PipelineCommand::Kind::ResetAccumulation};
            break;
        case AppKind::ViewSettingsChanged:
            out = {.kind = PipelineCommand::Kind::ViewSettingsChanged};
            break;
        // Pause and Step get here when there is no simulation yet or when commands for it are
        // still queued; they then take their turn behind those.
        case AppKind::Pause:
            out = {.kind = PipelineCommand::Kind::Pause, .paused = command.paused};
            break;
        case AppKind::Step:
            out = {.kind = PipelineCommand::Kind::Step};
            break;
        case AppKind::EffectPreview: {
            const EffectPreviewRequest& preview = command.effect_preview;
            // The worker's command has no field of its own for the seed or the control: the seed
            // travels in `value`, and the control is narrowed to eight bits in `action`.
            out = {.kind = PipelineCommand::Kind::EffectPreview,
                   .path = preview.path,
                   .value = preview.seed,
                   .position = preview.position,
                   .action = uint8_t(preview.control)};
            break;
        }
        case AppKind::LoadGameplay: {
            if (!command.build) return;
            const ScriptBuildOutput& build = *command.build;
            // Every backend other than Rust is treated as managed, both for the default label and
            // for the host chosen below.
            const bool rust = build.backend == ScriptBackend::Rust;
            std::string label = command.load_label;
            if (label.empty()) label = rust ? "Built Rust gameplay" : "Built C# gameplay";
            // For a reload, `path` carries the label to display, not a file path. The files to
            // load are in the host request: the bridge assembly and the library, copied from the
            // build output.
            out = {.kind = PipelineCommand::Kind::ReloadLibrary,
                   .path = std::move(label),
                   .host = HostRequest{rust ? HostBackend::Native : HostBackend::Managed,
                                       build.bridge_assembly, build.library}};
            break;
        }
    }
    pipeline_->send(std::move(out));
}

// Events are dropped when no simulation exists, and an empty batch is not sent. The session goes
// along with the batch so that it stays tied to the game run it came from.
void AppFrameWorker::send_game_ui_events(uint64_t session, std::vector<GameUiEvent> events) {
    if (pipeline_->simulation && !events.empty())
        (void)pipeline_->simulation->send(sim::GameUiEvents{session, std::move(events)});
}

// Without a simulation the report is dropped; nothing is kept to be sent later.
void AppFrameWorker::send_viewport_report(uint64_t session, std::array<float, 5> sizes, uint32_t hovered,
                                          uint32_t pressed) {
    if (pipeline_->simulation)
        (void)pipeline_->simulation->send(ViewportReport{session, sizes, hovered, pressed});
}

// Hands out shared ownership of the frame in the slot, so a caller can go on reading it after a
// newer one replaces it. The result can be null, as `status` allows for below.
std::shared_ptr<const PlayFrame> AppFrameWorker::latest_frame() const {
    return pipeline_->shared().simulation.frame_slot->copy();
}

// All fields are written under one hold of the slot's mutex, so a reader that takes the same mutex
// never sees values of two states mixed. `updated_at` takes the time stored in the state, not the
// time of this call.
void AppFrameWorker::publish_graphics_state(const GameGraphicsState& state) {
    Locked<GraphicsStatus>& slot = *pipeline_->shared().simulation.graphics_status;
    std::lock_guard lock(slot.mutex);
    GraphicsStatus& status = slot.value;
    status.supported_settings = state.allowed;
    status.render_scale = state.render_scale;
    status.samples_per_frame = state.samples_per_frame;
    status.switch_bits = state.switches;
    status.frames_per_second = state.frames_per_second;
    status.frame_interval_ms = state.mean_frame_ms;
    status.updated_at = state.written;
}

// Gathers the report from several sources, each read in turn: the requested settings, the locked
// status slot, the frame counter, the intake and the latest play frame. The values therefore need
// not belong to the same frame.
WorkerStatusReport AppFrameWorker::status() const {
    WorkerStatusReport report;
    report.adapter = adapter_;
    const FrameRenderSettings& requested = pipeline_->requested;
    report.render_mode = requested.mode == RenderMode::PathTrace ? "PathTrace" : "Raster";
    report.render_scale_requested = requested.render_scale;
    report.samples_per_frame = requested.samples_per_frame;
    report.hardware_rt_requested = requested.hardware_rt;
    report.nvidia_rr_requested = requested.nvidia_denoise;
    report.denoise = requested.denoise;
    report.temporal_denoise = requested.temporal_denoise;
    report.mesh_lod = requested.mesh_lod;
    report.lod_tint = requested.lod_tint;
    report.lod_pixel_error = requested.lod_pixel_error;
    report.scheduling = scheduling_name(pipeline_->scheduling);
    report.scheduling_margin_ms = pipeline_->slack_ms;
    report.workers = uint32_t(pipeline_->pool_threads());
    report.submitted_items = pipeline_->submitted_items();
    {
        // The mutex is held for these two reads only, because the worker and the GPU completion
        // callback take it too.
        const WorkerStatusSlot& status = *pipeline_->shared().status;
        std::lock_guard lock(status.mutex);
        report.gpu_timestamps_supported = status.value.gpu_timestamps;
        report.missed_deadlines = status.value.missed_deadlines;
    }
    report.rendered_frames = pipeline_->shared().frame_counter->load();
    report.latency_observer_running = pipeline_->latency_observer_running();
    const PipelineHandle::Intake& intake = pipeline_->intake;
    report.ui_device_poll_ms = intake.device_poll_ms;
    report.snapshot_age_ms = intake.snapshot_age_ms;
    report.reused_ui_polls = intake.reused_polls;
    // Until a renderer report has arrived, the fields below keep the defaults of
    // `WorkerStatusReport`.
    if (const RendererReport* renderer = intake.report.get()) {
        report.hardware_rt_status = renderer->hardware_rt_status;
        report.hardware_rt_available = renderer->hardware_rt_available;
        report.nvidia_rr_status = renderer->ray_reconstruction_status;
        report.nvidia_rr_available = renderer->ray_reconstruction_available;
        report.particles = renderer->particles;
        report.texture_residency = renderer->texture_residency;
        report.assets = renderer->assets;
    }
    // The local shared pointer keeps this frame alive through the block, even if another frame
    // takes its place in the slot meanwhile.
    if (std::shared_ptr<const PlayFrame> frame = pipeline_->shared().simulation.frame_slot->copy()) {
        report.dropped_catch_up_seconds = frame->dropped_time;
        report.game_ui_dropped_widgets = frame->ui_overflow[0];
        report.game_ui_dropped_text_bytes = frame->ui_overflow[1];
        report.game_ui_dropped_points = frame->ui_overflow[2];
        // `play_scene` is filled only while the game plays; the overflow counts above are copied
        // from any frame present.
        if (frame->playing) {
            const ScenePath& scene = frame->view.scene;
            const std::string_view path = scene.path_text();
            // A path that is not valid UTF-8 is reported as an empty string, while the scene's id,
            // generation, request and state are still given.
            report.play_scene =
                PlaySceneStatus{is_valid_utf8(path) ? std::string(path) : std::string(), scene.scene_id,
                                scene.scene_generation, scene.scene_request, scene.scene_state};
        }
    }
    return report;
}

// Returns a callable that owns `make_start` and the adapter description. It can be invoked more
// than once: each call makes a fresh start from its request, and the adapter is copied into each
// worker rather than moved out.
StartFramePreparation frame_preparation_starter(WorkerStartFor make_start, AdapterDescription adapter) {
    return [make_start = std::move(make_start), adapter = std::move(adapter)](
               const FramePreparationRequest& request) -> Result<editor::PipelineHandle> {
        WorkerStart start = make_start(request);
        // The request's input and repaint hook only fill gaps; a start that already brings its own
        // keeps them.
        if (!start.input) start.input = request.input;
        if (!start.request_repaint) start.request_repaint = request.repaint;
        std::unique_ptr<PipelineHandle> pipeline = ZEREL_TRY(start_frame_preparation(std::move(start)));
        // The event receiver and the tracker must be taken while `pipeline` is still owned here:
        // the move into `AppFrameWorker` below leaves the pointer null.
        auto events = pipeline->take_event_receiver();
        editor::PipelineHandle handle;
        handle.loaded_backend = uint8_t(request.settings.script_backend);
        handle.events = std::move(events);
        handle.frame_hook = pipeline->shared_tracker();
        handle.worker = std::make_unique<AppFrameWorker>(std::move(pipeline), adapter);
        return handle;
    };
}

}  // namespace zerel::editor::worker
