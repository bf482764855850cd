// The game's requests on the UI thread: render settings into the requested
// settings, vsync and fullscreen through the window.
#include "editor/ui/game_requests_pass.h"

#include "editor/app/editor_app.h"
#include "editor/ui/ui_state.h"
#include "editor/worker/game_requests.h"
#include "editor/worker/requested_settings.h"

namespace zerel::editor {

namespace {

using worker::GameGraphicsTarget;

// The editor's current settings as the game may change them.
GameGraphicsTarget current_target(const EditorApp& app) {
    GameGraphicsTarget target;
    target.settings = worker::frame_settings_of(app.render_settings);
    // The requested vsync is taken, the same field a request writes back below.
    target.vsync = app.vsync_requested;
    target.fullscreen = app.fullscreen;
    return target;
}

void send(EditorApp& app, ViewportCommand::Kind kind, bool on) {
    // Without a UI the command is dropped.
    if (app.ui) app.ui->send_viewport_command({kind, on});
}

}  // namespace

// Works on a copy of the settings: the request changes `target`, the result is stored back into
// the app, and the published state is read from the same `target`, so the game sees the effect of
// its request in the same pass.
void apply_game_graphics_request(EditorApp& app) {
    FrameWorker* worker = app.pipeline.worker.get();
    // Without a worker a default status decides the allowed fields, and game_frame_of supplies the
    // frame below, so the code needs no further null checks until it publishes.
    const WorkerStatusReport status = worker ? worker->status() : WorkerStatusReport{};
    const uint32_t allowed =
        worker::allowed_graphics_fields(status.nvidia_rr_available, status.hardware_rt_available);
    GameGraphicsTarget target = current_target(app);
    const GameFrame frame = worker ? worker->latest_game_frame() : game_frame_of(0, false, nullptr);
    const worker::GameGraphicsRequest request{frame.graphics.sequence, frame.graphics.flags,
                                              frame.graphics.render_scale, frame.graphics.samples_per_frame,
                                              frame.graphics.settings};
    std::optional<std::pair<uint64_t, uint32_t>> last;
    // Number 0 stands for no request taken yet. The play epoch is stored along with the number, so
    // request 1 of play 4 differs from request 1 of play 3.
    if (app.last_graphics_request != 0)
        last.emplace(app.last_graphics_request_epoch, app.last_graphics_request);
    if (worker::take_new_graphics_request(request, app.playing, app.play_epoch, last)) {
        // `last` may have been empty before the call; after a true result it holds the pair just
        // taken.
        app.last_graphics_request_epoch = last->first;
        app.last_graphics_request = last->second;
        // Only the first request saves the settings from before. If the scale was 1.0 and the game
        // asks for 0.5 and then 0.7, `before` still holds 1.0.
        if (!app.game_graphics_restore)
            app.game_graphics_restore = EditorApp::GameGraphicsRestore{.before = app.render_settings,
                                                                       .vsync_before = app.vsync_requested};
        const worker::WindowChanges changes = worker::apply_game_graphics_request(target, request, allowed);
        worker::store_frame_settings(app.render_settings, target.settings);
        app.send_view_settings_changed();
        // The window shell rebuilds its swapchain when the requested present mode changes.
        if (changes.vsync) app.vsync_requested = *changes.vsync;
        // Recorded on each request, after the render settings and vsync are stored, so it holds
        // what the game's latest request left behind.
        app.game_graphics_restore->applied = app.render_settings;
        app.game_graphics_restore->vsync_applied = app.vsync_requested;
        // Holds a value only when the window has to change, so other requests send no command.
        if (changes.fullscreen) {
            app.fullscreen = *changes.fullscreen;
            send(app, ViewportCommand::Kind::Fullscreen, app.fullscreen);
        }
    }
    // The state is published through the worker, so there is nothing left to do without one.
    if (!worker) return;
    // One reading of the clock serves both timing figures and the time stamp, so they describe the
    // same moment.
    const MonotonicInstant now = app.clock();
    worker::GameGraphicsState state;
    state.allowed = allowed;
    state.render_scale = target.settings.render_scale;
    state.samples_per_frame = target.settings.samples_per_frame;
    state.switches = worker::current_switch_bits(target);
    state.frames_per_second = static_cast<float>(app.ui_frame_timing.frames_per_second(now));
    state.mean_frame_ms = static_cast<float>(app.ui_frame_timing.mean_frame_ms(now));
    // 0 tells the game that no cap is set.
    state.frame_rate_cap = app.frame_rate_cap.value_or(0);
    state.written = now;
    worker->publish_graphics_state(state);
}

void apply_game_quit_request(EditorApp& app, EditorUi& ui) {
    if (!app.playing || !app.pipeline.worker) return;
    const GameFrame frame = app.pipeline.worker->latest_game_frame();
    // The latest frame can still come from an earlier play. A quit carrying epoch 4 is ignored
    // while play 5 runs, so it cannot stop the new play.
    if (!frame.play_active || frame.play_epoch != app.play_epoch || !frame.quit) return;
    // Only an exported game's player is the game; --player is an editor showing the game view.
    if (ui.exported_game) {
        send(app, ViewportCommand::Kind::Close, true);
        // The player's window is closing, so the pointer and fullscreen steps below are left to
        // the editor.
        return;
    }
    // The flag and both cursor commands go together: the UI stops treating the mouse as captured,
    // and the window frees and shows the pointer.
    ui.mouse_captured = false;
    send(app, ViewportCommand::Kind::CursorGrab, false);
    send(app, ViewportCommand::Kind::CursorVisible, true);
    // The flag and the window change together, and a windowed editor gets no command.
    if (app.fullscreen) {
        app.fullscreen = false;
        send(app, ViewportCommand::Kind::Fullscreen, false);
    }
    app.stop_play();
    app.push_notification("The game requested quit; Play stopped.", false);
}

}  // namespace zerel::editor
