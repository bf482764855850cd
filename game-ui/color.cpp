// Game colour to toolkit colour with exact rounding, and the state tints.
#include "game-ui/color.h"

#include <algorithm>
#include <cmath>

namespace zerel {
namespace {

uint8_t to_byte(float c) {
    if (c > 1.0f) return 255;
    const float rounded = std::round(std::max(c, 0.0f) * 255.0f);  // halves away from zero
    return static_cast<uint8_t>(std::clamp(rounded, 0.0f, 255.0f));
}

}  // namespace

// Example: channel 200 at alpha 128 gives t = 25600; 25728 >> 8 = 100, and (25728 + 100) >> 8 =
// 100, the rounded value of 100.39.
uint8_t premultiply_channel(uint8_t channel, uint8_t alpha) {
    const uint32_t t = uint32_t{channel} * alpha;
    return static_cast<uint8_t>((t + 128 + ((t + 128) >> 8)) >> 8);
}

// Alpha is rounded before it is tested, so an alpha of 0.001 (0.255 of a byte) gives the default
// colour whatever its red, green and blue.
ToolkitColor game_ui_color(const GameColor& color) {
    const uint8_t r = to_byte(color.r), g = to_byte(color.g), b = to_byte(color.b), a = to_byte(color.a);
    if (a == 0) return {};
    if (a == 255) return {r, g, b, 255};
    return {premultiply_channel(r, a), premultiply_channel(g, a), premultiply_channel(b, a), a};
}

GameColor lighten_for_hover(const GameColor& c) {
    return {c.r + (1 - c.r) * 0.18f, c.g + (1 - c.g) * 0.18f, c.b + (1 - c.b) * 0.18f, c.a};
}

GameColor darken_for_press(const GameColor& c) { return {c.r * 0.75f, c.g * 0.75f, c.b * 0.75f, c.a}; }

// Dividing by the combined alpha returns to straight alpha. Half-transparent white over opaque
// black: a = 0.5 + 1 × 0.5 = 1, each channel (1 × 0.5 + 0) / 1 = 0.5.
GameColor composite_over(const GameColor& s, const GameColor& d) {
    const float a = s.a + d.a * (1 - s.a);
    if (a <= 0) return {};
    auto mix = [&](float top, float bottom) { return (top * s.a + bottom * d.a * (1 - s.a)) / a; };
    return {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), a};
}

}  // namespace zerel
