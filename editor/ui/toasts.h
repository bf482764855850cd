// The toasts of the bottom-right corner: aging them out, drawing them and
// dismissing the one the user clicks.
#pragma once

#include <deque>

#include "editor/app/messages.h"

namespace zerel::editor {

// Every toast's frame is this wide, whatever its message.
inline constexpr float kToastWidth = 380.0f;

struct ToastStyle {
    const char* icon;
    uint8_t r, g, b;
};
const ToastStyle& toast_style(ToastKind kind);

// Expires (expire_toasts), draws and dismisses; call once per UI pass inside the frame.
void show_toasts(std::deque<Toast>& toasts, MonotonicInstant now);

// The content of one toast's frame: the icon and the message in one row, the
// message wrapping so that the content never grows past `width`.
void toast_content(const Toast& toast, float width);

}  // namespace zerel::editor
