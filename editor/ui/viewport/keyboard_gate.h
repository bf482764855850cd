// Whether single-key shortcuts may act and whether the keyboard belongs to
// the viewport, decided from the toolkit's keyboard focus.
#pragma once

#include <optional>

#include "core/math/vec.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

// The focus record as the gates read it.
struct KeyboardFocus {
    bool any = false;       // some widget holds keyboard focus
    bool viewport = false;  // that widget is the viewport area
};

// No focus, or the viewport area's: the editor's shortcuts may act.
bool keyboard_free_for_shortcuts(KeyboardFocus focus);

// A captured pointer or the focused viewport owns the keyboard; with no
// focus at all, the viewport owns it while the pointer is over it (borders
// included).
bool viewport_has_keyboard(KeyboardFocus focus, bool captured, std::optional<Vec2> pointer,
                           const std::optional<ScreenRect>& viewport);

// The focus record of the toolkit's current context, given the viewport area's identity.
KeyboardFocus keyboard_focus(unsigned viewport_id);

}  // namespace zerel::editor
