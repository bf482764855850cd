// The one conversion from the game's straight-alpha float colours to the
// toolkit's premultiplied bytes, and the tints of the widget states.
#pragma once

#include "game-ui/game_ui_types.h"

namespace zerel {

ToolkitColor game_ui_color(const GameColor& color);

// round(channel × alpha / 255), exactly, without division.
uint8_t premultiply_channel(uint8_t channel, uint8_t alpha);

// Each of red, green, blue moved 18 % towards white (hover) or 25 % towards black (press).
GameColor lighten_for_hover(const GameColor& color);
GameColor darken_for_press(const GameColor& color);

// Straight-alpha "over"; fully transparent when the result has no alpha.
GameColor composite_over(const GameColor& top, const GameColor& bottom);

}  // namespace zerel
