// The viewport's side of the worker's request slot and frame record.
#include "editor/ui/viewport/worker_link.h"

#include "editor/app/app_captures.h"
#include "editor/app/editor_app.h"
#include "editor/play/simulation.h"
#include "editor/ui/viewport/frame_exchange.h"
#include "editor/worker/app_worker.h"
#include "editor/worker/headless_frames.h"
#include "editor/worker/requested_settings.h"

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
    request.view_serial = app.view_serial();
    if (std::optional<FrameHold> hold = app_capture_hold(app)) {
        request.hold_from = hold->from;
        request.hold_until = hold->until;
    }
    request.viewport_size[0] = view->width;
    request.viewport_size[1] = view->height;
    request.look_delta[0] = view->look.x;
    request.look_delta[1] = view->look.y;
    // A jump asks for a frame as a look does, also when the view is unchanged.
    request.sticky = view->jump;
    request.settings = worker::frame_settings_of(app.render_settings);
    // Latched probes go with the frame that first shows them; they need no simulation step.
    for (const LatencyProbe& probe : view->probes)
        request.input_events.push_back(
            worker::InputEvent{probe.sequence, app.play_epoch, 0, false, probe.input, probe.latch});
    request.camera = view->camera;
    request.slack_ms = app.render_settings.slack_ms;
    request.scheduling = worker::scheduling_of(app.render_settings.scheduling);
    request.min_frame_interval = capped_frame_interval(app.frame_rate_cap);
    // The worker's channel carries the wake; its slot keeps only the newest request. An unchanged
    // view asks for no frame, unless a capture waits for frames to come (one whose frame is
    // ready wants none: the worker holds back while it is taken).
    // The wake goes only when the flag was clear: the worker clears it as it takes the wake.
    if ((pipeline.write_request(std::move(request)) || captures_want_frames(app)) &&
        raise_wake(*pipeline.shared().frame_wanted))
        pipeline.send(worker::PipelineCommand{.kind = worker::PipelineCommand::Kind::Wake});
    if (!first_pass_of_frame) return true;
    // The game's state reaches the edit scene through the request drain, before any request reads it.
    worker::take_worker_frame(app, pipeline);
    return true;
}

bool path_trace_requested(const EditorApp& app) { return app.render_settings.mode == "PathTrace"; }

}  // namespace zerel::editor
