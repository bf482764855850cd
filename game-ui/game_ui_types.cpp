// Rect arithmetic of the game UI painter.
#include "game-ui/game_ui_types.h"

#include <algorithm>

namespace zerel {

UiRect intersect(const UiRect& a, const UiRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

}  // namespace zerel
