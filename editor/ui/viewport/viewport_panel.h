// The viewport panel: the central area of the editor window. Its header bar,
// the frame the worker rendered, camera navigation, picking and selection,
// transform and generator handles, asset drops and the input a playing game
// receives, run once per UI pass in a fixed order.
#pragma once

#include <imgui.h>

#include "editor/ui/ui_input.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

class EditorApp;
struct UiPassHooks;
struct ViewportState;

// The panel between `min` and `max` (points); writes ui.viewport_rect.
void viewport_panel(EditorApp& app, EditorUi& ui, const UiPassHooks& hooks, FrameInput& input, ImVec2 min,
                    ImVec2 max);

// The viewport's state in the window's state, made on first use.
ViewportState& viewport_state(EditorUi& ui);

}  // namespace zerel::editor
