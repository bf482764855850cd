// The editor's theme laid over the UI toolkit's dark colours.
#pragma once

#include <imgui.h>

#include "editor/app/theme.h"

namespace zerel::editor {

// A theme colour (premultiplied) as the toolkit's straight colour.
ImVec4 theme_colour(Rgba rgba);

// Sets the current toolkit context's colours from `theme`. Windows and popups are filled opaque, so
// nothing underneath shows through a menu.
void install_editor_theme(const EditorTheme& theme);

}  // namespace zerel::editor
