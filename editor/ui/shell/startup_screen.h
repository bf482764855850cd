// What the window shows while the application is being built: the shell's bars and panels, empty,
// and "Starting…" where the viewport will be, so a slow start never shows a black window.
#pragma once

#include "editor/app/theme.h"

namespace zerel::editor {

// Paints into the current toolkit frame's background, over the whole display.
void draw_startup_screen(const EditorTheme& theme);

}  // namespace zerel::editor
