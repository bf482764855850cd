// The game frame the UI reads from a simulation publication.
#include "editor/app/host_interfaces.h"
#include "editor/play/simulation.h"

namespace zerel::editor {

GameFrame game_frame_of(uint64_t play_epoch, bool play_active, std::shared_ptr<const GameUiFrame> ui) {
    static const auto empty = std::make_shared<const GameUiFrame>();
    GameFrame frame;
    frame.play_epoch = play_epoch;
    frame.play_active = play_active;
    frame.ui = ui ? std::move(ui) : empty;
    if (play_active) {
        frame.graphics = frame.ui->graphics;
        frame.pointer = frame.ui->mouse_mode;
        // A game UI that withholds gameplay input takes the keyboard for itself.
        frame.keyboard = frame.ui->input_blocked != 0;
        frame.quit = frame.ui->quit != 0;
    }
    return frame;
}

GameFrame FrameWorker::latest_game_frame() const {
    std::shared_ptr<const PlayFrame> frame = latest_frame();
    return frame ? game_frame_of(frame->session, frame->playing, frame->ui)
                 : game_frame_of(0, false, nullptr);
}

}  // namespace zerel::editor
