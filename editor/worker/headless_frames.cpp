// Frame requests of the headless run's viewport.
#include "editor/worker/headless_frames.h"

#include "editor/app/app_captures.h"
#include "editor/app/editor_app.h"
#include "editor/worker/app_worker.h"
#include "editor/worker/profile_bridge.h"
#include "editor/worker/requested_settings.h"

namespace zerel::editor::worker {

bool request_headless_frame(EditorApp& app, std::optional<HeadlessView>& last, uint32_t width,
                            uint32_t height, bool wanted) {
    auto* worker = dynamic_cast<AppFrameWorker*>(app.pipeline.worker.get());
    if (!worker || !app.scene_snapshot) return false;
    PipelineHandle& pipeline = worker->pipeline();
    HeadlessView view{app.scene_snapshot, app.camera, frame_settings_of(app.render_settings), width, height};
    const bool changed = !last || last->scene != view.scene || !(last->camera == view.camera) ||
                         !(last->settings == view.settings) || last->width != width || last->height != height;
    FrameRequest request;
    request.reference = std::chrono::steady_clock::now();
    request.scene = view.scene;
    request.view_serial = app.view_serial();
    if (std::optional<FrameHold> hold = app_capture_hold(app)) {
        request.hold_from = hold->from;
        request.hold_until = hold->until;
    }
    request.viewport_size[0] = width;
    request.viewport_size[1] = height;
    // The display's own size: a capture of the whole window is taken at its full resolution.
    request.uncapped_size = true;
    request.settings = view.settings;
    request.camera = view.camera;
    request.slack_ms = app.render_settings.slack_ms;
    request.scheduling = scheduling_of(app.render_settings.scheduling);
    request.min_frame_interval = capped_frame_interval(app.frame_rate_cap);
    pipeline.write_request(std::move(request));
    // Off-screen frames are not presented: the record is only read.
    take_worker_frame(app, pipeline);
    if (changed || wanted) pipeline.send(PipelineCommand{.kind = PipelineCommand::Kind::Wake});
    last = std::move(view);
    return true;
}

std::optional<FrameRecord> take_worker_frame(EditorApp& app, PipelineHandle& pipeline) {
    PipelineHandle::Intake& intake = pipeline.intake;
    // The device poll runs the completions that are due; its time is the UI's cost of it.
    if (DevicePoller* device = pipeline.device()) {
        const Instant before = std::chrono::steady_clock::now();
        device->poll();
        intake.device_poll_ms = float(to_ms(std::chrono::steady_clock::now() - before));
    }
    if (intake.frame_prepared)
        intake.snapshot_age_ms = float(to_ms(std::chrono::steady_clock::now() - *intake.frame_prepared));
    std::optional<FrameRecord> record = pipeline.take_frame_record();
    if (!record) ++intake.reused_polls;
    if (record) {
        intake.frame_prepared = record->prepare_start;
        if (record->report) intake.report = record->report;
        app.accumulated_samples = record->accumulated_samples;
        app.accepted_frames.push_back(FrameFacts{
            record->image_frame, record->view_serial, record->applied.mode != RenderMode::PathTrace,
            record->accumulated_samples, record->draw.path_tracer_compiling, record->draw.raster_stand_in});
        if (app.accepted_frames.size() > EditorApp::kAcceptedFramesKept) app.accepted_frames.pop_front();
        app.accepted_size = {record->viewport_size[0], record->viewport_size[1]};
        // Copied with the frame it counts, so a status never pairs a count with an older frame's size.
        app.rendered_frames = record->rendered_frames;
        LodStatistics& lod = app.lod_statistics;
        lod.objects = record->lod.objects;
        lod.switches = record->lod.switches;
        for (size_t level = 0; level < std::min(lod.instances.size(), record->lod.instances.size());
             ++level) {
            lod.instances[level] = record->lod.instances[level];
            lod.triangles[level] = record->lod.triangles[level];
        }
        RenderStats& stats = app.render_stats;
        stats.draws = record->draw.draws;
        stats.objects = record->objects;
        stats.update_ms = record->update_ms;
        stats.prepare_ms = record->total_ms;
        stats.size[0] = record->draw.size[0];
        stats.size[1] = record->draw.size[1];
        stats.path_traced = record->applied.mode == RenderMode::PathTrace;
        stats.reconstruction_active = record->draw.reconstruction_active;
        stats.path_tracer_compiling = record->draw.path_tracer_compiling;
        // The present tracker attributes the next UI submission to the frame now shown.
        pipeline.tracker().set_displayed_frame(record->targets_generation);
        app.render_frame_timing.record_frame(std::chrono::steady_clock::now());
    }
    {
        const WorkerStatusSlot& slot = *pipeline.shared().status;
        std::lock_guard lock(slot.mutex);
        app.render_stats.queue_ms = slot.value.queue_latency_ms;
        if (slot.value.gpu_viewport_ms) app.gpu_viewport_ms = slot.value.gpu_viewport_ms;
    }
    // The profiler reads the worker's records with the stamps the present tracker has made since.
    app.frame_history->replace_from_worker(profiler_records(*pipeline.shared().history));
    return record;
}

}  // namespace zerel::editor::worker
