// Window events in the UI's input vocabulary, and the native hooks that pass
// keys and buttons straight to the held gameplay keys.
#pragma once

#include <SDL2/SDL_events.h>

#include "editor/ui/ui_input.h"

namespace zerel::editor {

class EditorApp;

// Appends the UI events of one window event to the frame's input; true when
// the event is input (the window should paint).
bool translate_window_event(const SDL_Event& event, FrameInput& frame);

// Keys, mouse buttons and focus loss update the held gameplay keys.
void on_native_window_event(EditorApp& app, const SDL_Event& event);

}  // namespace zerel::editor
