// The toasts of the bottom-right corner: aging them out, drawing them and
// dismissing the one the user clicks.
#pragma once

#include <deque>

#include "editor/app/messages.h"

namespace zerel::editor {

inline constexpr float kToastWidth = 380.0f;

struct ToastStyle {
    const char* icon;
    uint8_t r, g, b;
};
const ToastStyle& toast_style(ToastKind kind);

// Expires (expire_toasts), draws and dismisses; call once per UI pass inside the frame.
void show_toasts(std::deque<Toast>& toasts, MonotonicInstant now);

// The 380-point span a toast's content may use inside [left, right], placed by
// the content's horizontal alignment (-1 left, 0 centre, 1 right), edges on
// the 1/32-point grid.
struct Span {
    float min = 0, max = 0;
};
Span toast_span(float left, float right, int alignment);

// The content of one toast's frame: the icon and the message in one row, the
// message wrapping so that the content never grows past the 380-point span.
void toast_content(const Toast& toast);

}  // namespace zerel::editor
