// A playing game's graphics and quit requests, acted on by the logic pass and
// the UI pass on the UI thread.
#pragma once

namespace zerel::editor {

class EditorApp;
struct EditorUi;

// Applies the game's newest graphics request once per (play epoch, number)
// to the render settings and the window, then publishes the graphics state
// the game reads back (every pass, also outside play).
void apply_game_graphics_request(EditorApp& app);

// When the current play's game asks to quit: the player window closes; in
// the editor the pointer is freed, fullscreen ends and play stops.
void apply_game_quit_request(EditorApp& app, EditorUi& ui);

}  // namespace zerel::editor
