// Where a floating window opens: at the place the layout file keeps for it, unless that place is off
// the display (a file from a larger screen, or a damaged one).
#pragma once

#include <imgui.h>

namespace zerel::editor {

// The condition for the default place and size of the floating window titled `title`, set just
// before it: the toolkit restores a kept place the display shows. A kept place the display does not
// show counts as absent: the window opens at its default place and size, not collapsed.
ImGuiCond default_place_condition(const char* title);

}  // namespace zerel::editor
