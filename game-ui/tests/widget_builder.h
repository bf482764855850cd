// Builds decoded widgets by the painter's field names, and a painter with a
// headless toolkit and a recording sink around a target rect.
#pragma once

#include <filesystem>
#include <initializer_list>

#include "game-ui/headless_toolkit.h"
#include "game-ui/painter.h"

namespace zerel::test {

// Collects a widget's fields through chained setters, then converts to the decoded widget that
// `frame_of` packs into a frame for `PaintFixture` to paint. The setters give readable names to
// slots of the packed arrays and check no ranges, so tests can pass odd values on purpose. Fields
// that are not set keep the defaults of `DecodedWidget`.
struct W {
    DecodedWidget d;
    explicit W(uint32_t id, GameUiKind kind) {
        d.widget.id = id;
        d.widget.kind = static_cast<uint32_t>(kind);
    }
    // Adds bits to those already set, unlike the other setters, which overwrite.
    W& flags(uint32_t f) {
        d.widget.flags |= f;
        return *this;
    }
    // The font index travels in the widget's `mode` field.
    W& font(uint32_t f) {
        d.widget.mode = f;
        return *this;
    }
    // Writes `position`; the widget's `anchor` field holds the id set by `anchor_target`.
    W& anchor(float x, float y) {
        d.widget.position = {x, y};
        return *this;
    }
    W& size(float x, float y) {
        d.widget.size = {x, y};
        return *this;
    }
    W& value(float v) {
        d.widget.value = v;
        return *this;
    }
    W& range(float lo, float hi) {
        d.widget.min = lo;
        d.widget.max = hi;
        return *this;
    }
    W& rotation(float r) {
        d.widget.value4 = r;
        return *this;
    }
    // Each colour takes four consecutive floats, so index 2, the text colour, fills floats 8 to
    // 11. The named setters below use indices 0 to 5.
    W& color(int index, GameColor c) {
        float* slot = &d.widget.colors[static_cast<size_t>(index) * 4];
        slot[0] = c.r;
        slot[1] = c.g;
        slot[2] = c.b;
        slot[3] = c.a;
        return *this;
    }
    W& fill(GameColor c) { return color(0, c); }
    W& second(GameColor c) { return color(1, c); }
    W& text_color(GameColor c) { return color(2, c); }
    W& stroke_color(GameColor c) { return color(3, c); }
    W& hover(GameColor c) { return color(4, c); }
    W& pressed(GameColor c) { return color(5, c); }
    // The last parameter is `e` because a parameter named `d` would hide the member.
    W& uv(float a, float b, float c, float e) {
        d.widget.signed16 = {a, b, c, e};
        return *this;
    }
    // `unit3` holds stroke width, corner radius and font size, in that order.
    W& stroke_width(float v) {
        d.widget.unit3[0] = v;
        return *this;
    }
    W& corner_radius(float v) {
        d.widget.unit3[1] = v;
        return *this;
    }
    W& font_size(float v) {
        d.widget.unit3[2] = v;
        return *this;
    }
    W& arc(float start, float end) {
        d.widget.angles = {start, end};
        return *this;
    }
    // `colors2` holds two colours: this one in floats 0 to 3, the knob colour in 4 to 7.
    W& on_color(GameColor c) {
        d.widget.colors2[0] = c.r;
        d.widget.colors2[1] = c.g;
        d.widget.colors2[2] = c.b;
        d.widget.colors2[3] = c.a;
        return *this;
    }
    W& knob_color(GameColor c) {
        d.widget.colors2[4] = c.r;
        d.widget.colors2[5] = c.g;
        d.widget.colors2[6] = c.b;
        d.widget.colors2[7] = c.a;
        return *this;
    }
    // `range4` is shared: the track size uses the first two floats, the gradient parameters the
    // last two.
    W& track_size(float x, float y) {
        d.widget.range4[0] = x;
        d.widget.range4[1] = y;
        return *this;
    }
    W& gradient_param(float x, float y) {
        d.widget.range4[2] = x;
        d.widget.range4[3] = y;
        return *this;
    }
    // `signed4` is shared in the same way, with the pivot first and the target anchor second.
    W& pivot(float x, float y) {
        d.widget.signed4[0] = x;
        d.widget.signed4[1] = y;
        return *this;
    }
    W& target_anchor(float x, float y) {
        d.widget.signed4[2] = x;
        d.widget.signed4[3] = y;
        return *this;
    }
    W& knob_size(float v) {
        d.widget.unit_a = v;
        return *this;
    }
    W& padding(float v) {
        d.widget.unit_b = v;
        return *this;
    }
    W& anchor_target(uint32_t id) {
        d.widget.anchor = id;
        return *this;
    }
    W& text(std::string t) {
        d.text = std::move(t);
        return *this;
    }
    W& path(std::string p) {
        d.image_path = std::move(p);
        return *this;
    }
    W& points(std::initializer_list<UiPoint> p) {
        d.points = p;
        return *this;
    }
    // Deliberately implicit, so a braced list of setter chains can initialize the widget list of
    // `frame_of`. It returns a copy, which does not depend on the temporary builder.
    operator DecodedWidget() const { return d; }
};

// Widgets keep the order of the list, which decides which of two overlapping buttons gets the
// pointer.
inline GameUiFrame frame_of(std::initializer_list<DecodedWidget> widgets) {
    GameUiFrame frame;
    frame.widgets = widgets;
    return frame;
}

constexpr GameColor kWhite{1, 1, 1, 1};
constexpr GameColor kRed{1, 0, 0, 1};
constexpr GameColor kBlue{0, 0, 1, 1};

// One painter over a 200 × 100 target at (10, 20) unless told otherwise.
struct PaintFixture {
    // Must stay declared before `painter`, which is constructed from it; members are initialized
    // in declaration order.
    HeadlessToolkit toolkit;
    GameUiPainter painter{toolkit};
    RecordingShapeSink sink;
    UiRect target{10, 20, 210, 120};

    // Clearing first leaves just this paint's shapes in the sink for the caller. Ending the
    // toolkit frame afterwards lets the next call act as a new frame, but also drops the native
    // requests, so tests of those call the painter themselves.
    GameUiPaintOutput paint(const GameUiFrame& frame) {
        sink.shapes.clear();
        GameUiPaintOutput out = painter.paint(sink, target, frame);
        toolkit.end_frame();
        return out;
    }
};

}  // namespace zerel::test
