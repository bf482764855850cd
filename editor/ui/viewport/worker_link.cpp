// The viewport's side of the worker's request slot and frame record.
#include "editor/ui/viewport/worker_link.h"

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/remote/app_captures.h"
#include "editor/worker/app_worker.h"
#include "editor/worker/headless_frames.h"

namespace zerel::editor {

bool forward_view_request(EditorApp& app, ViewportState& state, bool first_pass_of_frame) {
    auto* worker = dynamic_cast<worker::AppFrameWorker*>(app.pipeline.worker.get());
    if (!worker) return false;
    std::optional<ViewRequest> view = state.requests->take();
    if (!view) return true;
    worker::PipelineHandle& pipeline = worker->pipeline();
    worker::FrameRequest request;
    request.reference = view->target_time;
    request.frame_interval =
        std::chrono::duration_cast<worker::Duration>(std::chrono::duration<float>(view->frame_interval_s));
    request.highlight = view->primary;
    request.scene = view->scene;
    request.viewport_size[0] = view->width;
    request.viewport_size[1] = view->height;
    request.look_delta[0] = view->look.x;
    request.look_delta[1] = view->look.y;
    request.settings = pipeline.requested;
    request.settings.grid = app.grid;
    // The header's and render.set's requests, kept by the command layer.
    const RenderRequest& asked = command_hosts(app).render;
    if (asked.mode)
        request.settings.mode =
            *asked.mode == "PathTrace" ? worker::RenderMode::PathTrace : worker::RenderMode::Raster;
    if (asked.denoise) request.settings.denoise = *asked.denoise;
    if (asked.render_scale) request.settings.render_scale = static_cast<float>(*asked.render_scale);
    if (asked.samples_per_frame) request.settings.samples_per_frame = *asked.samples_per_frame;
    if (asked.temporal_denoise) request.settings.temporal_denoise = *asked.temporal_denoise;
    if (asked.nvidia_denoise) request.settings.nvidia_denoise = *asked.nvidia_denoise;
    if (asked.hardware_rt) request.settings.hardware_rt = *asked.hardware_rt;
    // Latched probes go with the frame that first shows them; they need no simulation step.
    for (const LatencyProbe& probe : view->probes)
        request.input_events.push_back(
            worker::InputEvent{probe.sequence, app.play_epoch, 0, false, probe.input, probe.latch});
    request.camera = view->camera;
    request.slack_ms = pipeline.slack_ms;
    request.scheduling = pipeline.scheduling;
    // The worker's channel carries the wake; its slot keeps only the newest request. An unchanged
    // view asks for no frame, unless a capture waits for frames to come.
    if (pipeline.write_request(std::move(request)) || captures_in_flight(app))
        pipeline.send(worker::PipelineCommand{.kind = worker::PipelineCommand::Kind::Wake});
    if (first_pass_of_frame) worker::take_worker_frame(app, pipeline);
    return true;
}

bool path_trace_requested(EditorApp& app) {
    if (const std::optional<std::string>& mode = command_hosts(app).render.mode) return *mode == "PathTrace";
    auto* worker = dynamic_cast<worker::AppFrameWorker*>(app.pipeline.worker.get());
    return worker && worker->pipeline().requested.mode == worker::RenderMode::PathTrace;
}

}  // namespace zerel::editor
