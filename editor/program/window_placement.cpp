// Fitting the window into the usable area of its display.
#include "editor/program/window_placement.h"

#include <algorithm>

namespace zerel::editor {

namespace {

// The inner length along one axis and where the frame starts: centred in the room, or at its start
// when it does not fit.
void fit_axis(int start, int room, int wanted, int minimum, int before, int after, int& at, int& length) {
    const int inner_room = room - before - after;
    length = std::max(std::min(wanted, inner_room), minimum);
    const int outer = length + before + after;
    at = start + std::max(0, (room - outer) / 2) + before;
}

}  // namespace

ScreenBox fit_window(const ScreenBox& usable, int width, int height, int min_width, int min_height,
                     const FrameBorders& borders) {
    ScreenBox box;
    fit_axis(usable.x, usable.width, width, min_width, borders.left, borders.right, box.x, box.width);
    fit_axis(usable.y, usable.height, height, min_height, borders.top, borders.bottom, box.y, box.height);
    return box;
}

}  // namespace zerel::editor
