// The editor's theme laid over the UI toolkit's dark colours.
#pragma once

#include "editor/app/theme.h"

namespace zerel::editor {

// Sets the current toolkit context's colours from `theme`. Windows and popups are filled opaque, so
// nothing underneath shows through a menu.
void install_editor_theme(const EditorTheme& theme);

}  // namespace zerel::editor
