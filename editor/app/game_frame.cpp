// The game frame the UI reads from a simulation publication.
#include "editor/app/host_interfaces.h"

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

}  // namespace zerel::editor
