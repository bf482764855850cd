// The playing game's own interface over the play viewport: painted after the
// frame image, its error texts reported, its widget events and pointer state
// sent to the simulation on the first UI pass of a frame.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "editor/app/editor_app.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/viewport/play_game_ui_paint.h"

namespace zerel::editor {

// What one pass hands on to the simulation.
struct GameUiSends {
    std::vector<GameUiEvent> events;  // empty: no events command
    std::optional<SentGameUiPointer> pointer;
};

// Events only on the first pass of a frame; the pointer state on that pass
// when it differs from `last_sent` or belongs to another session (then it
// becomes `last_sent`). Other passes send nothing.
GameUiSends game_ui_sends(const GameUiPaintOutput& output, uint64_t session, bool first_pass,
                          std::optional<SentGameUiPointer>& last_sent);

// Reports each error text in the status line and the Console, then sends
// what `game_ui_sends` allows to the worker with the play session.
void deliver_game_ui_output(EditorApp& app, const GameUiPaintOutput& output, bool first_pass);

// While playing: the project's images, the paint of the latest game frame's
// interface (an empty one without it) and its delivery. Creates `state` on
// first use and anew when the UI renderer's textures were replaced.
void play_game_ui(EditorApp& app, std::unique_ptr<PlayGameUi>& state,
                  const std::shared_ptr<TextureRegistry>& textures, const ScreenRect& rect, bool first_pass);

}  // namespace zerel::editor
