// The game's interface over the play viewport and what it sends the game.
#include "editor/ui/viewport/play_game_ui.h"

#include <cstdio>

#include "editor/play/simulation.h"

namespace zerel::editor {

GameUiSends game_ui_sends(const GameUiPaintOutput& output, uint64_t session, bool first_pass,
                          std::optional<SentGameUiPointer>& last_sent) {
    GameUiSends sends;
    if (!first_pass) return sends;
    sends.events = output.events;
    const SentGameUiPointer state{
        session,
        {output.size_px.x, output.size_px.y, output.pixels_per_point, output.pointer.x, output.pointer.y},
        output.hovered_widget,
        output.pressed_widget};
    if (last_sent != state) {
        last_sent = state;
        sends.pointer = state;
    }
    return sends;
}

void deliver_game_ui_output(EditorApp& app, const GameUiPaintOutput& output, bool first_pass) {
    for (const std::string& message : output.messages) {
        // A font or image file that fails is named on standard error too, as the editor's other files are.
        std::fprintf(stderr, "zerel_editor: %s\n", message.c_str());
        app.set_status_message(message);
        app.push_notification(message, true);
    }
    GameUiSends sends = game_ui_sends(output, app.play_epoch, first_pass, app.sent_game_ui_pointer);
    FrameWorker* worker = app.pipeline.worker.get();
    if (!worker) return;
    if (!sends.events.empty()) worker->send_game_ui_events(app.play_epoch, std::move(sends.events));
    if (sends.pointer)
        worker->send_viewport_report(app.play_epoch, sends.pointer->values, sends.pointer->hovered,
                                     sends.pointer->pressed);
}

void play_game_ui(EditorApp& app, std::unique_ptr<PlayGameUi>& state,
                  const std::shared_ptr<TextureRegistry>& textures, const ScreenRect& rect, bool first_pass) {
    if (!state || !state->uses(textures)) {
        state.reset();  // its textures go back to the registry they came from first
        state = std::make_unique<PlayGameUi>(textures, [repaint = app.repaint] {
            if (repaint) repaint();
        });
    }
    // Only this session's frame: a stopped game's interface is never shown again.
    std::shared_ptr<const PlayFrame> frame =
        app.pipeline.worker ? app.pipeline.worker->latest_frame() : nullptr;
    static const GameUiFrame kNoInterface;
    const GameUiFrame& ui =
        frame && frame->session == app.play_epoch && frame->ui ? *frame->ui : kNoInterface;
    state->load_game_ui_images(app.project_root);
    deliver_game_ui_output(app, state->paint_game_ui(rect, ui), first_pass);
}

}  // namespace zerel::editor
