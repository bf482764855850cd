// Game-look checkboxes, switches and sliders; arcs and paths.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game-ui/controls.h"
#include "widget_builder.h"

namespace zerel {
namespace {

using test::W;
constexpr float kPi = std::numbers::pi_v<float>;

// The 200 × 100 target turns relative sizes into easy numbers: x values are multiplied by 200, y
// values, stroke widths and gaps by 100. Each paint starts with an empty sink, so pointers
// obtained from `sink.all` must not be used after the next paint.
struct Controls : ::testing::Test, test::PaintFixture {
    Controls() { target = {0, 0, 200, 100}; }
    // Presses, holds or releases the primary button at (x, y) for one frame.
    GameUiPaintOutput frame(const GameUiFrame& f, float x, float y, bool down) {
        // The pointer has to be set before the paint, because hover, press and click are answered
        // by the toolkit while the widgets are being painted.
        toolkit.set_pointer(Vec2{x, y}, down);
        return paint(f);
    }
};

// A knob colour makes the checkbox a switch; the checkboxes below set none and get a square box.
// The widget covers 100 × 20 points from (20, 10), but the track takes 36 × 20 of it. The knob's
// centre stays 10 from the ends, so off is 20 + 10 = 30 and on is 56 - 10 = 46.
TEST_F(Controls, SwitchTrackAndKnob) {
    for (float value : {0.0f, 1.0f}) {
        const auto out = paint(test::frame_of({W(1, GameUiKind::Checkbox)
                                                   .flags(kCustomStyle)
                                                   .anchor(0.1f, 0.1f)
                                                   .size(0.5f, 0.2f)
                                                   .value(value)
                                                   .fill(test::kWhite)
                                                   .knob_color(test::kRed)}));
        const auto rects = sink.all<RectShape>();
        const auto knobs = sink.all<EllipseShape>();
        ASSERT_EQ(rects.size(), 1u);
        ASSERT_EQ(knobs.size(), 1u);
        EXPECT_EQ(rects[0]->rect, (UiRect{20, 10, 56, 30}));  // 36 × 20
        EXPECT_FLOAT_EQ(knobs[0]->radius.x, 7);
        EXPECT_FLOAT_EQ(knobs[0]->center.x, value == 0 ? 30 : 46);  // 10 from either end
        EXPECT_FLOAT_EQ(knobs[0]->center.y, 20);
    }
}

// A value other than 0 counts as on, so 0.5 and -3 both show the check mark and send 0 when
// clicked, while 0 sends 1.
TEST_F(Controls, PlainCheckboxDrawsCheckMarkAndClicksToTheOtherState) {
    const auto widget = [](float value) {
        return test::frame_of({W(1, GameUiKind::Checkbox)
                                   .flags(kCustomStyle)
                                   .size(0.1f, 0.2f)
                                   .value(value)
                                   .on_color(test::kBlue)
                                   .text_color(test::kWhite)});
    };
    for (auto [value, expected] : {std::pair{0.0f, 1.0f}, std::pair{0.5f, 0.0f}, std::pair{-3.0f, 0.0f}}) {
        // The frame with the button down reports the pressed widget but no event; the click
        // arrives with the release over the same widget. Ending each round with a release lets the
        // next one begin as a new press.
        auto out = frame(widget(value), 10, 10, true);
        EXPECT_TRUE(out.events.empty());
        EXPECT_EQ(out.pressed_widget, 1u);
        EXPECT_EQ(sink.all<PathShape>().size(), value != 0 ? 1u : 0u);  // the check mark
        EXPECT_EQ(sink.all<RectShape>()[0]->rect, (UiRect{0, 0, 20, 20}));
        out = frame(widget(value), 10, 10, false);
        ASSERT_EQ(out.events.size(), 1u) << value;
        EXPECT_EQ(out.events[0].value, expected);
    }
}

// The track is 100 points wide for the range 0 to 10, so x = 50 means 5 and x = 80 means 8. The
// same frame is painted throughout, so the game's value stays 5, as if the game had not yet taken
// over what was sent.
TEST_F(Controls, SliderSendsEachValueOncePerPress) {
    const auto slider = test::frame_of({W(3, GameUiKind::Slider)
                                            .flags(kCustomStyle)
                                            .size(0.5f, 0.1f)
                                            .range(0, 10)
                                            .value(5)
                                            .on_color(test::kBlue)
                                            .knob_color(test::kWhite)});
    struct Step {
        float x;
        bool down;
        std::optional<float> event;
    };
    // The steps depend on each other through the painter's map of sent values and must run in this
    // order. Once the press has sent its first value, a value equal to the game's own sends
    // nothing, even after 8 was sent. The press also holds outside the track, where the value
    // stops at the nearer end of the range.
    const Step steps[] = {
        {50, true, 5.0f},    // the first frame of a press sends, even the current value
        {50, true, {}},      // holding still sends nothing
        {80, true, 8.0f},    // a real change
        {50, true, {}},      // back to the game's value
        {-30, true, 0.0f},   // left of the track: min
        {300, true, 10.0f},  // right of the track: max
        {80, false, {}},     // released: the map empties
        {80, true, 8.0f},    // a new press sends again
    };
    for (const Step& step : steps) {
        const auto out = frame(slider, step.x, 5, step.down);
        if (step.event) {
            ASSERT_EQ(out.events.size(), 1u) << step.x;
            EXPECT_FLOAT_EQ(out.events[0].value, *step.event);
        } else {
            EXPECT_TRUE(out.events.empty()) << step.x;
        }
    }
    // The last step leaves the button down, so one more released frame is needed before the map
    // can be seen empty. An entry left behind would suppress the first event of a later press.
    frame(slider, 300, 5, false);
    EXPECT_TRUE(painter.sent_slider_values().empty());
}

// With min equal to max, the knob's place would be (4 - 4) / (4 - 4), which is not a number. The
// slider has to use 0 instead, which puts the knob's centre on the track's left edge and draws the
// track alone.
TEST_F(Controls, SliderWithEmptyRangeRestsAtTheLeft) {
    paint(test::frame_of({W(3, GameUiKind::Slider)
                              .flags(kCustomStyle)
                              .size(0.5f, 0.1f)
                              .range(4, 4)
                              .value(4)
                              .on_color(test::kBlue)
                              .knob_color(test::kWhite)}));
    EXPECT_EQ(sink.all<RectShape>().size(), 1u);  // no filled part
    EXPECT_FLOAT_EQ(sink.all<EllipseShape>()[0]->center.x, 0);
}

TEST_F(Controls, LabelBesideTheTrackOrOverTheWholeWidget) {
    paint(test::frame_of({W(1, GameUiKind::Checkbox)
                              .flags(kCustomStyle | kAlignLeft)
                              .size(0.5f, 0.2f)
                              .on_color(test::kBlue)
                              .text("Sound")}));
    ASSERT_EQ(sink.all<TextShape>().size(), 1u);
    const TextShape* beside = sink.all<TextShape>()[0];
    // The box is as wide as the widget is high, 20, and the gap is 0.01 × 100 = 1, so the label
    // starts at 21. Left-aligned text has its rect start at 0, which makes `pos.x` the left edge
    // itself.
    EXPECT_FLOAT_EQ(beside->pos.x - beside->text->rect.left, 20 + 1);  // track end + 0.01 × H
    // A track as wide as the widget leaves no room: the label takes the widget rect.
    paint(test::frame_of({W(1, GameUiKind::Checkbox)
                              .flags(kCustomStyle | kAlignLeft)
                              .size(0.1f, 0.2f)
                              .on_color(test::kBlue)
                              .text("Sound")}));
    const TextShape* over = sink.all<TextShape>()[0];
    EXPECT_FLOAT_EQ(over->pos.x - over->text->rect.left, 0);
}

// The arguments are a radius and a sweep in radians. The last result fits one segment per 3 points
// of arc length, rounded up: 50 × π / 3 = 52.4 gives 53. The limits of 4 and 512 keep tiny arcs
// visible as curves and huge sweeps affordable.
TEST(GameUiArc, SegmentsAreLimited) {
    EXPECT_EQ(game_ui_arc_segments(0.1f, 0.1f), 4);
    EXPECT_EQ(game_ui_arc_segments(1000, 64 * kPi), 512);
    EXPECT_EQ(game_ui_arc_segments(50, kPi), 53);
}

TEST_F(Controls, ArcsAndRings) {
    struct Case {
        float start, end;
        bool closed;
        size_t points;
    };
    // An open arc has one point more than it has segments: 53 + 1 = 54 for half a circle of radius
    // 50. A full turn is a closed path of 105 points that does not repeat its first. A sweep just
    // short of it stays open and needs the end point, 105 + 1 = 106.
    const Case cases[] = {
        {0, kPi, false, 54},
        {0, 2 * kPi, true, 105},
        {0, 2 * kPi - 0.001f, false, 106},
    };
    for (const Case& c : cases) {
        paint(test::frame_of({W(1, GameUiKind::Arc).size(0.5f, 1).arc(c.start, c.end).fill(test::kRed)}));
        ASSERT_EQ(sink.all<PathShape>().size(), 1u);
        const PathShape& path = *sink.all<PathShape>()[0];
        EXPECT_EQ(path.closed, c.closed);
        EXPECT_EQ(path.points.size(), c.points);
        EXPECT_EQ(path.stroke_width, 0);  // no stroke width: an empty stroke
    }
    // Half an ellipse from the top, clockwise, to the bottom: the right half.
    paint(test::frame_of(
        {W(1, GameUiKind::Arc).size(0.5f, 1).arc(0, kPi).fill(test::kRed).stroke_width(0.02f)}));
    const PathShape& half = *sink.all<PathShape>()[0];
    EXPECT_NEAR(half.points.front().x, 50, 1e-4);
    // The stroke is centred on the path, so the radius shrinks by half its width, from 50 to 49,
    // to keep the outer edge inside the widget. The arc therefore runs from (50, 1) to (50, 99).
    EXPECT_NEAR(half.points.front().y, 1, 1e-4);  // radius 50 − stroke 2 / 2
    EXPECT_NEAR(half.points.back().y, 99, 1e-3);
    for (const Vec2& p : half.points) EXPECT_GE(p.x, 50 - 1e-3);
    EXPECT_FLOAT_EQ(half.stroke_width, 2);
    // An arc is stroked in the widget's fill colour.
    EXPECT_EQ(half.stroke, (ToolkitColor{255, 0, 0, 255}));
    // A stroke wider than the widget collapses the arc to its centre.
    paint(test::frame_of(
        {W(1, GameUiKind::Arc).size(0.05f, 0.05f).anchor(0.5f, 0.5f).arc(0, 1).stroke_width(0.5f)}));
    // The widget is 10 × 5 points from (100, 50) and half the stroke is 25, more than either half
    // size. The radii stop at 0 instead of going negative, which would turn the arc inside out.
    for (const Vec2& p : sink.all<PathShape>()[0]->points) EXPECT_EQ(p, (Vec2{105, 52.5f}));
}

// Path points are fractions of the whole target, not of the widget's size; the size serves to
// apply the pivot. Half of 40 × 10 moves the points by (-20, -5), so (100, 50) becomes (80, 45).
TEST_F(Controls, PathsPlacedByPivotAndRecorded) {
    paint(test::frame_of({W(1, GameUiKind::Path)
                              .size(0.2f, 0.1f)
                              .pivot(0.5f, 0.5f)
                              .fill(test::kRed)
                              .stroke_width(0.01f)
                              .points({{0.5f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1}})}));
    ASSERT_EQ(sink.all<PathShape>().size(), 1u);
    const PathShape& path = *sink.all<PathShape>()[0];
    EXPECT_EQ(path.points[0], (Vec2{100 - 20, 50 - 5}));
    EXPECT_FALSE(path.closed);
    // The recorded rect encloses the moved points, not the 40 × 10 size. A single point has no
    // extent, so the next path falls back on the widget's own rect.
    EXPECT_EQ(painter.widget_rects().at(1), (UiRect{80, 45, 130, 95}));

    paint(test::frame_of({W(2, GameUiKind::Path).size(0.2f, 0.1f).fill(test::kRed).points({{0.5f, 0.5f}})}));
    EXPECT_TRUE(sink.shapes.empty());
    EXPECT_EQ(painter.widget_rects().at(2), (UiRect{0, 0, 40, 10}));

    // Two points enclose no area, so a filled path draws nothing with them, yet their bounds are
    // still recorded.
    paint(test::frame_of(
        {W(3, GameUiKind::Path).flags(kFilled).fill(test::kRed).points({{0, 0}, {0.5f, 0.5f}})}));
    EXPECT_TRUE(sink.shapes.empty());
    EXPECT_EQ(painter.widget_rects().at(3), (UiRect{0, 0, 100, 50}));
}

// The points land at (0, 0), (200, 0) and (0, 100), whose mean is (66.7, 33.3). The middle of
// their bounds, (100, 50), would lie on the triangle's long edge and make one triangle of the fan
// flat. The first outline point is at the top, so it is pure red.
TEST_F(Controls, FilledPathWithLinearGradientCentresOnTheMeanPoint) {
    paint(test::frame_of({W(1, GameUiKind::Path)
                              .flags(kFilled | kGradientVertical)
                              .fill(test::kRed)
                              .second(test::kBlue)
                              .points({{0, 0}, {1, 0}, {0, 1}})}));
    ASSERT_EQ(sink.all<MeshShape>().size(), 1u);
    const MeshShape& mesh = *sink.all<MeshShape>()[0];
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_NEAR(mesh.vertices[0].pos.x, 200.0f / 3, 1e-3);
    EXPECT_NEAR(mesh.vertices[0].pos.y, 100.0f / 3, 1e-3);
    EXPECT_EQ(mesh.vertices[1].color, (ToolkitColor{255, 0, 0, 255}));
}

}  // namespace
}  // namespace zerel
