// What the window shows while the application is being built: the shell's bars and panels, empty,
// and "Starting…" where the viewport will be, so a slow start never shows a black window.
#pragma once

#include "editor/app/theme.h"

namespace zerel::editor {

// Paints into the current toolkit frame's background, over the whole display: the editor's panels, or
// (`panels` false, a player's window) only the viewport.
void draw_startup_screen(const EditorTheme& theme, bool panels);

}  // namespace zerel::editor
