// Window events in the UI's input vocabulary, and the native hooks that pass
// keys, buttons and a locked pointer's motion straight to the gameplay input.
#pragma once

#include <SDL2/SDL_events.h>

#include "editor/ui/ui_input.h"

namespace zerel::editor {

class EditorApp;
struct EditorUi;

// Appends the UI events of one window event to the frame's input; true when
// the event is input (the window should paint).
bool translate_window_event(const SDL_Event& event, FrameInput& frame);

// Keys, mouse buttons and focus loss update the held gameplay keys and reach
// the gameplay input mailbox from the event itself, without waiting for a UI
// pass; while the game runs each carries a latency trace.
void on_native_window_event(EditorApp& app, const EditorUi& ui, const SDL_Event& event);
// A locked pointer's relative motion: the look delta of a game that plays
// with the mouse captured; nothing otherwise.
void on_native_mouse_motion(EditorApp& app, const EditorUi& ui, double dx, double dy);

}  // namespace zerel::editor
