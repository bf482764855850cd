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

KeyboardFocus keyboard_focus(unsigned viewport_id) {
    const ImGuiID focused = ImGui::GetFocusID();
    return {focused != 0, focused != 0 && focused == viewport_id};
}

}  // namespace zerel::editor
