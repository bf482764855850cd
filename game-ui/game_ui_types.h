// Plain values the game UI painter works in: points, rects, the two colour
// forms, a named view of the game's widget record, and what a paint returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vec.h"
#include "gameplay/output_checks.h"

namespace zerel {

// Toolkit points, y downwards.
struct UiRect {
    // Edges rather than a position and size. The defaults make a rect of zero width and height at
    // the origin.
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    // Nothing orders the edges, so the result can be negative: left 10 and right 4 give -6. Code
    // that divides by a width checks that it is above 0 first.
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    Vec2 center() const { return {(left + right) / 2, (top + bottom) / 2}; }
    bool operator==(const UiRect&) const = default;
};

// Rects that do not overlap give an inverted rect, not a zero one: spans 0..10 and 20..30 give
// left 20, right 10 and width -10. No point lies between such edges, so an inclusive hit test on
// the result fails.
UiRect intersect(const UiRect& a, const UiRect& b);

// The toolkit's colour: 8-bit channels premultiplied by alpha.
struct ToolkitColor {
    // Scaling the opacity means scaling all four channels, since the colour channels already carry
    // the alpha.
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const ToolkitColor&) const = default;
};

// The game's colour: straight alpha, channels 0..1.
struct GameColor {
    // The painter reads alpha 0 as "not set" for several widget colours, such as hover and
    // pressed, and then picks a fallback.
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    bool operator==(const GameColor&) const = default;
};

// Widget flag bits.
enum GameUiFlag : uint32_t {
    // The bits are tested directly against the flags word of the widget record, so a changed
    // position would change the meaning of existing records.
    kAlignLeft = 1u << 0,
    kAlignRight = 1u << 1,
    kAlignTop = 1u << 2,
    kAlignBottom = 1u << 3,
    kCustomStyle = 1u << 4,
    kGradientVertical = 1u << 5,
    kGradientHorizontal = 1u << 6,
    kNoWrap = 1u << 7,
    kClosed = 1u << 8,
    kSelected = 1u << 9,
    kDisabled = 1u << 10,
    kGradientRadial = 1u << 11,
    kGradientInset = 1u << 12,
    kFilled = 1u << 13,
    kNoOutline = 1u << 14,
    kBlendStates = 1u << 15,
    kAnchorXToWidget = 1u << 16,
    kAnchorYToWidget = 1u << 17,
    kAutoWidth = 1u << 18,
};

// The values are compared with the raw kind number of the record, so the order is fixed: Panel is
// 0, Button 1, Checkbox 2, Slider 3, up to Path at 8. A new kind belongs at the end. The headless
// toolkit also tests for 1 and 2 as plain numbers.
enum class GameUiKind : uint32_t { Panel, Button, Checkbox, Slider, Rect, Image, Ellipse, Arc, Path };

// The decoded widget under the names the painter uses; the record's generic
// slots map onto them (the record layout is the game's binary contract).
class GameUiWidget {
public:
    // Holds references and copies nothing, so the decoded widget must outlive this view.
    explicit GameUiWidget(const DecodedWidget& decoded) : d_(decoded), w_(decoded.widget) {}

    uint32_t id() const { return w_.id; }
    uint32_t kind() const { return w_.kind; }
    uint32_t flags() const { return w_.flags; }
    // With a mask of several bits this is true as soon as one of them is set.
    bool has(uint32_t flag) const { return (w_.flags & flag) != 0; }
    // The painter takes 1 as monospace and 2 as the project font named by path(); other values
    // give the proportional family.
    uint32_t font() const { return w_.mode; }
    Vec2 anchor() const { return {w_.position[0], w_.position[1]}; }
    Vec2 size() const { return {w_.size[0], w_.size[1]}; }
    float value() const { return w_.value; }
    float min() const { return w_.min; }
    float max() const { return w_.max; }
    float rotation() const { return w_.value4; }
    GameColor fill_color() const { return color(0); }
    GameColor second_color() const { return color(1); }
    GameColor text_color() const { return color(2); }
    GameColor stroke_color() const { return color(3); }
    GameColor hover_color() const { return color(4); }
    GameColor pressed_color() const { return color(5); }
    GameColor outline_color() const { return color(6); }
    std::array<float, 4> uv_rect() const { return w_.signed16; }
    float stroke_width() const { return w_.unit3[0]; }
    float corner_radius() const { return w_.unit3[1]; }
    // A fraction of the target's height: 0.05 on a target 600 points high gives 30 points. Zero or
    // less selects the toolkit's body text size.
    float font_size() const { return w_.unit3[2]; }
    float arc_start() const { return w_.angles[0]; }
    float arc_end() const { return w_.angles[1]; }
    GameColor on_color() const { return {w_.colors2[0], w_.colors2[1], w_.colors2[2], w_.colors2[3]}; }
    GameColor knob_color() const { return {w_.colors2[4], w_.colors2[5], w_.colors2[6], w_.colors2[7]}; }
    Vec2 track_size() const { return {w_.range4[0], w_.range4[1]}; }
    Vec2 gradient_param() const { return {w_.range4[2], w_.range4[3]}; }
    // The point of the widget's own rect that sits on its anchor, as a fraction of its size: 0.5,
    // 0.5 centres it there.
    Vec2 pivot() const { return {w_.signed4[0], w_.signed4[1]}; }
    Vec2 target_anchor() const { return {w_.signed4[2], w_.signed4[3]}; }
    float letter_spacing() const { return w_.signed1; }
    float knob_size() const { return w_.unit_a; }
    float padding() const { return w_.unit_b; }
    uint32_t anchor_target() const { return w_.anchor; }
    const std::string& text() const { return d_.text; }
    // Names the image of an Image widget, but the font file when font() is 2.
    const std::string& path() const { return d_.image_path; }
    const std::vector<UiPoint>& points() const { return d_.points; }

private:
    // Each slot is four consecutive floats, so index 6, the outline colour, reads floats 24 to 27.
    GameColor color(int index) const {
        const float* c = &w_.colors[static_cast<size_t>(index) * 4];
        return {c[0], c[1], c[2], c[3]};
    }
    const DecodedWidget& d_;
    const UiWidget& w_;
};

struct GameUiPaintOutput {
    std::vector<GameUiEvent> events;
    std::vector<std::string> messages;
    Vec2 size_px;
    float pixels_per_point = 1;
    // Stays at -1, -1 unless the pointer is within the target; there it is a fraction of the
    // target's size, 0 to 1 on both axes.
    Vec2 pointer{-1, -1};
    // When several widgets report hover, the one painted last is kept; the same holds for the
    // pressed widget.
    uint32_t hovered_widget = 0;
    uint32_t pressed_widget = 0;
};

}  // namespace zerel
