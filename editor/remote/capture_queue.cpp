// The capture queue: acceptance, settle frames, screenshots and encoder threads.
#include "editor/remote/capture_queue.h"

#include <cmath>

#include "core/thread/named_thread.h"
#include "editor/edit/entity_patch.h"

namespace zerel::editor {

namespace {

std::optional<uint32_t> non_negative_u32(const JsonValue* value) {
    if (!value || value->kind() != JsonValue::Kind::kUnsigned || value->as_unsigned() > UINT32_MAX)
        return std::nullopt;
    return uint32_t(value->as_unsigned());
}

void restore(CaptureHost& host, std::optional<OrbitCamera>& camera) {
    if (camera && host.camera) *host.camera = *camera;
    camera.reset();
}

// The pose the arguments ask for, starting from the current camera.
Result<OrbitCamera> read_pose(const JsonValue& camera, OrbitCamera pose) {
    if (camera.kind() != JsonValue::Kind::kObject) return pose;
    const std::array<float, 3> target =
        ZEREL_TRY(read_relative_vec3(camera, "target", {pose.target.x, pose.target.y, pose.target.z}));
    pose.target = Vec3{target[0], target[1], target[2]};
    const std::pair<const char*, float*> fields[] = {{"yaw", &pose.yaw},
                                                     {"pitch", &pose.pitch},
                                                     {"distance", &pose.distance},
                                                     {"fov_degrees", &pose.fov_degrees}};
    for (auto [key, field] : fields) {
        const JsonValue* value = camera.as_object().find(key);
        if (!value || !value->is_number()) continue;
        switch (value->kind()) {
            case JsonValue::Kind::kUnsigned:
                *field = float(value->as_unsigned());
                break;
            case JsonValue::Kind::kNegative:
                *field = float(value->as_negative());
                break;
            default:
                *field = float(value->as_float());
        }
    }
    return pose;
}

// The newest facts of the frame the viewport shows, when it is among the accepted ones.
const FrameFacts* shown_facts(const CaptureHost& host) {
    if (!host.shown_frame) return nullptr;
    for (auto it = host.accepted.rbegin(); it != host.accepted.rend(); ++it)
        if (it->image_frame == *host.shown_frame) return &*it;
    return nullptr;
}

// A raster stand-in for a path tracer still compiling serves no path-traced capture; one drawn
// ahead of a moved view's first sample has no samples, so it serves those that ask for none.
bool serves(const CaptureRequest& request, const CaptureHost& host, const FrameFacts& frame) {
    return frame.view_serial >= request.min_view_serial && host.rendered_frames >= request.due_frame &&
           (frame.raster || (!frame.compiling && frame.samples >= request.min_samples));
}

// The frame on screen, else the newest accepted one; none before the first.
std::optional<FrameFacts> newest_shown(const CaptureHost& host) {
    const FrameFacts* frame = shown_facts(host);
    if (!frame && !host.accepted.empty()) frame = &host.accepted.back();
    return frame ? std::optional<FrameFacts>(*frame) : std::nullopt;
}

// The encoder thread of one picture; a thread that cannot start answers its error.
void start_encoder(CaptureCall call, CaptureJob job) {
    auto shared = std::make_shared<CaptureCall>(std::move(call));
    auto thread =
        NamedThread::spawn("", [shared, job = std::move(job)] { encode_viewport_capture(*shared, job); });
    if (thread.ok())
        thread->detach();
    else
        shared->respond(std::move(thread).error());
}

// A capture whose screenshot did not come in time: the kept picture, or an error without one.
void answer_with_kept(const CaptureHost& host, CaptureCall call, std::string scope, uint32_t max_dimension,
                      uint64_t min_view_serial, bool raster_asked) {
    if (!host.kept || !host.kept->image) return call.respond(Error(kNoPictureInTime));
    const KeptPicture& kept = *host.kept;
    start_encoder(
        std::move(call),
        CaptureJob{std::move(scope), kept.image, kept.viewport_rect, max_dimension, kept.pixels_per_point,
                   picture_facts(kept.shown, min_view_serial, raster_asked, true)});
}

bool kept_is_due(const CaptureCall& call, CaptureInstant now) {
    return call.deadline - now < kCaptureKeptMargin;
}

// A viewport capture crops to the viewport's rectangle, which a UI pass lays out.
bool awaits_layout(const CaptureRequest& request, bool viewport_laid_out) {
    return request.scope == "viewport" && !viewport_laid_out;
}

}  // namespace

CaptureFacts picture_facts(const std::optional<FrameFacts>& shown, uint64_t min_view_serial,
                           bool raster_asked, bool bounded) {
    CaptureFacts facts;
    facts.bounded = bounded;
    if (!shown) return facts;
    // A raster stand-in for a path tracer still compiling is a raster picture that has traced nothing.
    // One drawn ahead of a moved view's first sample is too, but of the path-traced view asked.
    const bool traced_view = !shown->raster && !shown->compiling;
    const bool traced = traced_view && !shown->raster_first;
    if (!shown->raster) facts.samples = traced ? shown->samples : 0;
    facts.mode = traced ? "PathTrace" : "Raster";
    facts.view_asked = shown->view_serial >= min_view_serial && traced_view == !raster_asked;
    return facts;
}

void accept_viewport_capture(CaptureState& state, CaptureHost& host, CaptureCall call, CaptureInstant now) {
    const JsonMap empty;
    const JsonMap& args =
        call.arguments.kind() == JsonValue::Kind::kObject ? call.arguments.as_object() : empty;
    if (state.queue.size() + state.pending.size() >= 2)
        return call.respond(Error("A screenshot is already pending"));
    const JsonValue* camera = args.find("camera");
    const bool posed_waiting = std::any_of(state.queue.begin(), state.queue.end(),
                                           [](const auto& c) { return c.restore_camera.has_value(); }) ||
                               std::any_of(state.pending.begin(), state.pending.end(),
                                           [](const auto& p) { return p.restore_camera.has_value(); });
    if (camera && posed_waiting) return call.respond(Error("A posed screenshot is already pending"));

    CaptureRequest request;
    if (camera) {
        auto pose = read_pose(*camera, *host.camera);
        if (!pose.ok()) return call.respond(std::move(pose).error());
        if (!pose->has_finite_pose()) return call.respond(Error("Camera pose must be finite"));
        request.restore_camera = *host.camera;
        *host.camera = *pose;
        if (host.view_settings_changed) host.view_settings_changed();
    }
    request.settle_frames = non_negative_u32(args.find("settle_frames")).value_or(camera ? 3 : 0);
    request.due_frame = host.rendered_frames + request.settle_frames;
    // A pose is a view of its own: the frames before it do not show it.
    request.min_view_serial = camera && host.view_serial_now ? host.view_serial_now() : host.view_serial;
    request.raster_asked = host.raster;
    const JsonValue* scope = args.find("scope");
    request.scope = scope && scope->kind() == JsonValue::Kind::kString ? scope->as_string() : "viewport";
    request.max_dimension = non_negative_u32(args.find("max_dimension")).value_or(1920);
    request.min_samples = non_negative_u32(args.find("min_samples")).value_or(0);
    request.call = std::move(call);
    state.queue.push_back(std::move(request));
    start_due_captures(state, host, now);
    if (host.request_repaint) host.request_repaint();
}

void start_due_captures(CaptureState& state, CaptureHost& host, CaptureInstant now) {
    for (size_t i = 0; i < state.queue.size();) {
        CaptureRequest& entry = state.queue[i];
        if (entry.call.expired(now)) {
            restore(host, entry.restore_camera);
            state.queue.erase(state.queue.begin() + i);  // the endpoint reports the time-out
            continue;
        }
        if (kept_is_due(entry.call, now)) {
            restore(host, entry.restore_camera);
            CaptureRequest late = std::move(entry);
            state.queue.erase(state.queue.begin() + i);
            answer_with_kept(host, std::move(late.call), std::move(late.scope), late.max_dimension,
                             late.min_view_serial, late.raster_asked);
            continue;
        }
        const bool nearly_late = entry.call.deadline - now < kCaptureDueMargin;
        // A frame that shows the view as it stood, after the settle frames and with the samples
        // asked for: the one on screen when it serves (no settle frames asked), else the newest
        // accepted; the picture waits until the viewport shows it.
        if (!entry.ready_frame) {
            const FrameFacts* shown = shown_facts(host);
            if (entry.settle_frames == 0 && shown && serves(entry, host, *shown))
                entry.ready_frame = shown->image_frame;
            else if (!host.accepted.empty() && serves(entry, host, host.accepted.back()))
                entry.ready_frame = host.accepted.back().image_frame;
        }
        // A shell that shows worker frames shows none (0) until the first has finished.
        const bool shown =
            entry.ready_frame &&
            (!host.shown_frame || (*host.shown_frame > 0 && *host.shown_frame >= *entry.ready_frame));
        const bool laid_out = !awaits_layout(entry, host.viewport_rect.has_value());
        if (!nearly_late && !(shown && laid_out)) {
            if (!laid_out && host.request_repaint) host.request_repaint();
            ++i;
            continue;
        }
        PendingScreenshot shot{std::move(entry.call), std::move(entry.scope), ++state.screenshot_counter,
                               host.viewport_rect,    entry.max_dimension,    host.pixels_per_point,
                               entry.restore_camera,  !(shown && laid_out),   entry.min_view_serial,
                               entry.raster_asked};
        state.queue.erase(state.queue.begin() + i);
        const uint64_t id = shot.screenshot_id;
        state.pending.push_back(std::move(shot));
        if (host.request_screenshot) host.request_screenshot(id);
    }
}

void advance_captures(CaptureState& state, CaptureHost& host, std::vector<ScreenshotEvent> screenshots,
                      CaptureInstant now) {
    for (ScreenshotEvent& event : screenshots) {
        auto it = std::find_if(state.pending.begin(), state.pending.end(),
                               [&](const PendingScreenshot& p) { return p.screenshot_id == event.id; });
        if (it == state.pending.end()) continue;
        PendingScreenshot shot = std::move(*it);
        state.pending.erase(it);
        restore(host, shot.restore_camera);
        if (!event.failure.empty()) {
            shot.call.respond(Error(event.failure));
            continue;
        }
        const std::optional<FrameFacts> shown = event.shown_known ? event.shown : newest_shown(host);
        start_encoder(std::move(shot.call), CaptureJob{shot.scope, std::move(event.image), shot.viewport_rect,
                                                       shot.max_dimension, shot.pixels_per_point,
                                                       picture_facts(shown, shot.min_view_serial,
                                                                     shot.raster_asked, shot.bounded)});
    }
    // Stale screenshots go without an answer; the camera still goes back. One the GPU has not
    // delivered close to its deadline is answered with the kept picture.
    std::erase_if(state.pending, [&](PendingScreenshot& shot) {
        if (shot.call.expired(now)) {
            restore(host, shot.restore_camera);
            return true;
        }
        if (!kept_is_due(shot.call, now)) return false;
        restore(host, shot.restore_camera);
        answer_with_kept(host, std::move(shot.call), std::move(shot.scope), shot.max_dimension,
                         shot.min_view_serial, shot.raster_asked);
        return true;
    });
    start_due_captures(state, host, now);
}

bool captures_want_frames(const CaptureState& state) {
    return std::any_of(state.queue.begin(), state.queue.end(),
                       [](const CaptureRequest& c) { return !c.ready_frame; });
}

std::chrono::milliseconds capture_pass_delay(const CaptureState& state, bool viewport_laid_out) {
    const bool layout = std::any_of(state.queue.begin(), state.queue.end(), [&](const CaptureRequest& c) {
        return awaits_layout(c, viewport_laid_out);
    });
    return layout ? std::chrono::milliseconds(0) : kCaptureDeadlinePass;
}

std::optional<FrameHold> capture_hold(const CaptureState& state, const CaptureHost& host,
                                      CaptureInstant now) {
    std::optional<FrameHold> hold;
    const auto join = [&](CaptureInstant from, CaptureInstant until) {
        if (until <= now) return;
        if (!hold) hold = FrameHold{from, until};
        hold->from = std::min(hold->from, from);
        hold->until = std::max(hold->until, until);
    };
    for (const PendingScreenshot& shot : state.pending) join(now, shot.call.deadline);
    for (const CaptureRequest& request : state.queue) {
        if (request.ready_frame)
            join(now, request.call.deadline);
        else if (!host.raster && request.min_samples > 0)
            join(request.call.deadline - kCaptureDueMargin, request.call.deadline);
    }
    return hold;
}

void cancel_captures(CaptureState& state, CaptureHost& host) {
    for (CaptureRequest& request : state.queue) {
        restore(host, request.restore_camera);
        request.call.respond(Error("MCP access disabled"));
    }
    for (PendingScreenshot& shot : state.pending) {
        restore(host, shot.restore_camera);
        shot.call.respond(Error("MCP access disabled"));
    }
    state.queue.clear();
    state.pending.clear();
}

void encode_viewport_capture(CaptureCall call, CaptureJob job) {
    if (call.expired(std::chrono::steady_clock::now())) return;
    call.respond(encode_capture(job));
}

}  // namespace zerel::editor
