// The application's side of viewport capture.
#include "editor/app/app_captures.h"

#include <algorithm>

#include "editor/app/editor_app.h"

namespace zerel::editor {

namespace {

// Connects the editor's state to the capture queue. The calls that accept, advance, hold or cancel
// captures build a fresh CaptureHost from the current fields and hand it over with app.captures,
// where the queue's state lives between calls. The host points into the app and its callbacks hold
// a reference to it, so it must not outlive the app.
CaptureHost capture_host(EditorApp& app) {
    CaptureHost host;
    host.camera = &app.camera;
    host.view_serial = app.view_serial();
    // view_serial is fixed when the host is built, while this reads the current value, so a view
    // change during the pass can be noticed.
    host.view_serial_now = [&app] { return app.view_serial(); };
    host.rendered_frames = app.rendered_frames;
    host.raster = app.render_settings.mode != "PathTrace";
    host.accepted.assign(app.accepted_frames.begin(), app.accepted_frames.end());
    host.shown_frame = app.shown_viewport_frame;
    host.viewport_rect = app.viewport_rect;
    host.pixels_per_point = app.pixels_per_point;
    host.view_settings_changed = [&app] { app.send_view_settings_changed(); };
    host.request_repaint = app.repaint;
    host.request_screenshot = app.request_screenshot;
    host.kept = app.kept_picture;
    return host;
}

CaptureCall capture_call(RemoteRequest request) {
    CaptureCall call;
    // These fields are copied out first, because the request is moved away below.
    call.arguments = request.arguments;
    call.deadline = request.deadline;
    call.cancelled = request.cancelled;
    // Shared ownership lets the callback be copied while its copies all answer the same request,
    // and keeps the request alive until the last copy is gone.
    auto shared = std::make_shared<RemoteRequest>(std::move(request));
    call.respond = [shared](Result<JsonValue> outcome) {
        RemoteRequest::respond(*shared, std::move(outcome));
    };
    return call;
}

}  // namespace

bool captures_available(const EditorApp& app) { return static_cast<bool>(app.request_screenshot); }

bool captures_in_flight(const EditorApp& app) {
    return !app.captures.queue.empty() || !app.captures.pending.empty();
}

bool captures_want_frames(const EditorApp& app) { return captures_want_frames(app.captures); }

std::chrono::milliseconds capture_pass_delay(const EditorApp& app) {
    return capture_pass_delay(app.captures, app.viewport_rect.has_value());
}

void accept_app_capture(EditorApp& app, RemoteRequest request, std::chrono::steady_clock::time_point now) {
    CaptureHost host = capture_host(app);
    accept_viewport_capture(app.captures, host, capture_call(std::move(request)), now);
}

void advance_app_captures(EditorApp& app, std::vector<ScreenshotEvent> screenshots,
                          std::chrono::steady_clock::time_point now) {
    CaptureHost host = capture_host(app);
    advance_captures(app.captures, host, std::move(screenshots), now);
}

std::optional<FrameHold> app_capture_hold(EditorApp& app, std::chrono::steady_clock::time_point now) {
    // Returning early also saves building a host, which copies the list of accepted frames.
    if (!captures_in_flight(app)) return std::nullopt;
    return capture_hold(app.captures, capture_host(app), now);
}

std::optional<FrameFacts> shown_frame_facts(const EditorApp& app) {
    if (!app.shown_viewport_frame) return std::nullopt;
    // Searched from the back, so if two entries carry the same image frame the later one is
    // returned.
    for (auto it = app.accepted_frames.rbegin(); it != app.accepted_frames.rend(); ++it)
        if (it->image_frame == *app.shown_viewport_frame) return *it;
    return std::nullopt;
}

void cancel_app_captures(EditorApp& app) {
    CaptureHost host = capture_host(app);
    cancel_captures(app.captures, host);
}

}  // namespace zerel::editor
