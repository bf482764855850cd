// The smallest display the editor's layout is made for, in points: below it the side panels and the
// project dock leave the viewport a sliver. It is the window's minimum size, and the headless editor
// paints at least this much.
#pragma once

#include <cstdint>

namespace zerel::editor {

inline constexpr uint32_t kSmallestDisplayWidth = 1000, kSmallestDisplayHeight = 680;

}  // namespace zerel::editor
