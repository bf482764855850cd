// Where the editor's window opens: its inner size fitted into the usable area of its display
// (what the desktop's panels leave) and its place there.
#pragma once

namespace zerel::editor {

// A rectangle in the desktop's screen coordinates (points).
struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenBox&) const = default;
};

// What the desktop draws around the window (title bar, frame), outside its inner size.
struct FrameBorders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// The inner box of a window that wants `width` × `height`: no larger than the usable area less the
// borders, never smaller than the minimum, centred in the area. A window the area cannot hold (a
// display smaller than the minimum) keeps its top-left corner, where the menus are, inside it.
ScreenBox fit_window(const ScreenBox& usable, int width, int height, int min_width, int min_height,
                     const FrameBorders& borders = {});

}  // namespace zerel::editor
