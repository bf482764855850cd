// Shortcut gating by keyboard focus.
#include "editor/ui/viewport/keyboard_gate.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

bool keyboard_free_for_shortcuts(KeyboardFocus focus) { return !focus.any || focus.viewport; }

bool viewport_has_keyboard(KeyboardFocus focus, bool captured, std::optional<Vec2> pointer,
                           const std::optional<ScreenRect>& viewport) {
    if (captured || focus.viewport) return true;
    if (focus.any) return false;
    return pointer && viewport && rect_contains(*viewport, *pointer);
}

// The widget taking input (a text field being edited, a value being dragged) holds the keyboard; with
// none, the viewport area holds it while the toolkit's focus rests on it. A clicked button keeps the
// toolkit's focus too, but only as its navigation cursor: it takes no keys, so it counts as no focus.
KeyboardFocus keyboard_focus(unsigned viewport_id) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.ActiveId != 0) return {true, context.ActiveId == viewport_id};
    const bool viewport = viewport_id != 0 && context.NavId == viewport_id;
    return {viewport, viewport};
}

}  // namespace zerel::editor
