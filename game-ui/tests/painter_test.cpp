// Placement, anchoring, interaction and what a paint hands back.
#include <gtest/gtest.h>

#include "widget_builder.h"

namespace zerel {
namespace {

using test::W;

// Runs built frames through the painter and checks the returned output, the shapes left in the
// sink and the painter's widget rects. Paints go through the fixture's `paint`, which ends the
// toolkit frame, except where native requests must be read before that clears them. The 200 × 100
// target at (10, 20) turns normalized numbers into expected points: x is 10 + 200 × value, y is 20
// + 100 × value. Click tests paint the same frame several times with a changed pointer, because
// the press has to carry over from one paint to the next.
struct Painter : ::testing::Test, test::PaintFixture {};

// The pointer comes back normalized to the target, or as (-1, -1) when absent or outside. (110,
// 70) gives (100 / 200, 50 / 100) = (0.5, 0.5). The far corner (210, 120) still counts as inside,
// while x = 211 does not.
TEST_F(Painter, EmptyFrameStillReportsSizeAndPointer) {
    toolkit.set_pixels_per_point(2);
    struct Case {
        std::optional<Vec2> pointer;
        Vec2 expected;
    };
    const Case cases[] = {
        {Vec2{10, 20}, {0, 0}},    {Vec2{210, 120}, {1, 1}}, {Vec2{110, 70}, {0.5f, 0.5f}},
        {Vec2{211, 70}, {-1, -1}}, {std::nullopt, {-1, -1}},
    };
    for (const Case& c : cases) {
        toolkit.set_pointer(c.pointer, false);
        const auto out = paint({});
        EXPECT_EQ(out.pointer, c.expected);
        // 200 × 100 points at 2 pixels per point.
        EXPECT_EQ(out.size_px, (Vec2{400, 200}));
        EXPECT_EQ(out.pixels_per_point, 2);
        EXPECT_TRUE(sink.shapes.empty());
    }
    EXPECT_EQ(sink.clip(), target);
    // A target with no area: even a pointer exactly on its corner must report outside, since there
    // is no width or height to divide by.
    target = {10, 20, 10, 20};
    toolkit.set_pointer(Vec2{10, 20}, false);
    EXPECT_EQ(paint({}).pointer, (Vec2{-1, -1}));
}

// Widget 1's anchor lands on (110, 70), and the half pivot moves its 20 × 20 box back by 10 each
// way, giving {100, 60, 120, 80}. The other widgets depend on that rect or on the target's corner.
TEST_F(Painter, PlacementByAnchorPivotAndAnchoredWidget) {
    const auto out = paint(test::frame_of({
        W(1, GameUiKind::Rect).anchor(0.5f, 0.5f).size(0.1f, 0.2f).pivot(0.5f, 0.5f).fill(test::kRed),
        // Bit 16 only: x from widget 1's right edge, y from the target.
        W(2, GameUiKind::Rect)
            .flags(kAnchorXToWidget)
            .anchor_target(1)
            .target_anchor(1, 1)
            .anchor(0.05f, 0.1f)
            .size(0.1f, 0.1f)
            .fill(test::kRed),
        // A missing target leaves the position target-relative.
        W(3, GameUiKind::Rect).flags(kAnchorYToWidget).anchor_target(99).anchor(0.1f, 0.1f).size(0.1f, 0.1f),
        W(4, GameUiKind::Ellipse)
            .flags(kAnchorXToWidget | kAnchorYToWidget)
            .anchor_target(1)
            .size(0.1f, 0.1f),
        W(5, static_cast<GameUiKind>(42)).size(0.1f, 0.1f),  // unknown kind: nothing drawn, rect kept
    }));
    const auto& rects = painter.widget_rects();
    EXPECT_EQ(rects.at(1), (UiRect{100, 60, 120, 80}));
    // x starts at widget 1's right edge, 120 + 0.05 × 200 = 130; y ignores widget 1 and is 20 +
    // 0.1 × 100 = 30.
    EXPECT_EQ(rects.at(2), (UiRect{130, 30, 150, 40}));
    EXPECT_EQ(rects.at(3), (UiRect{30, 30, 50, 40}));
    // With no target anchor set, the widget starts at widget 1's top left corner.
    EXPECT_EQ(rects.at(4), (UiRect{100, 60, 120, 70}));
    EXPECT_EQ(rects.at(5), (UiRect{10, 20, 30, 30}));
    // Widgets 3 and 4 set no colours but still record a shape each; the unknown kind is the one
    // that adds none.
    EXPECT_EQ(sink.shapes.size(), 4u);
    EXPECT_TRUE(out.events.empty());
}

// The declared width is 0.05 × 200 = 10 points, so a wider rect proves that the text and padding
// set it.
TEST_F(Painter, AutoWidthGrowsToTheTextAndPadding) {
    paint(test::frame_of({W(1, GameUiKind::Button)
                              .flags(kCustomStyle | kAutoWidth)
                              .size(0.05f, 0.2f)
                              .padding(0.1f)
                              .font_size(0.2f)
                              .fill(test::kRed)
                              .text("A rather long label")}));
    ASSERT_EQ(sink.all<TextShape>().size(), 1u);
    const float text_width = sink.all<TextShape>()[0]->text->rect.width();
    EXPECT_GT(text_width, 10);
    // Padding scales with the target's height, not its width: 0.1 × 100 = 10 points on each side.
    EXPECT_FLOAT_EQ(painter.widget_rects().at(1).width(), text_width + 2 * 0.1f * 100);
    // A native button has no laid-out text: only the padding counts.
    paint(test::frame_of(
        {W(2, GameUiKind::Button).flags(kAutoWidth).size(0.05f, 0.2f).padding(0.1f).text("Go")}));
    EXPECT_FLOAT_EQ(painter.widget_rects().at(2).width(), 20);
}

// A panel with text and no box colours reports the extent of its text instead of its declared
// 100-point box, so widgets anchored to it follow the text. Exact widths depend on font metrics,
// hence the bound of 110, the box's right edge.
TEST_F(Painter, TextPanelWithoutBoxRecordsItsTextRect) {
    paint(test::frame_of({
        W(1, GameUiKind::Panel).flags(kAlignLeft).size(0.5f, 0.5f).font_size(0.1f).text("Score"),
        W(2, GameUiKind::Rect).flags(kAnchorXToWidget).anchor_target(1).target_anchor(1, 0).size(0.1f, 0.1f),
    }));
    const UiRect text_rect = painter.widget_rects().at(1);
    EXPECT_EQ(text_rect.left, 10);
    EXPECT_LT(text_rect.right, 110);
    EXPECT_FLOAT_EQ(painter.widget_rects().at(2).left, text_rect.right);
}

// Both buttons cover the same area, so the pointer at (20, 30) is inside each. The paints run
// hover, press, release and idle in that order; the click is reported in the release paint and
// must not repeat in the next one.
TEST_F(Painter, CustomButtonHoverPressAndClick) {
    const auto frame = test::frame_of({
        W(1, GameUiKind::Button).flags(kCustomStyle).size(0.5f, 0.5f).fill(test::kRed),
        W(2, GameUiKind::Button).flags(kCustomStyle).size(0.5f, 0.5f).fill(test::kBlue),  // over the first
    });
    toolkit.set_pointer(Vec2{20, 30}, false);
    auto out = paint(frame);
    EXPECT_EQ(out.hovered_widget, 2u);  // the later widget wins
    EXPECT_TRUE(out.events.empty());
    toolkit.set_pointer(Vec2{20, 30}, true);
    out = paint(frame);
    EXPECT_EQ(out.pressed_widget, 2u);
    EXPECT_TRUE(out.events.empty());
    toolkit.set_pointer(Vec2{20, 30}, false);
    out = paint(frame);
    ASSERT_EQ(out.events.size(), 1u);  // the press went to the widget on top
    EXPECT_EQ(out.events[0].id, 2u);
    EXPECT_EQ(out.events[0].value, 1.0f);
    out = paint(frame);
    EXPECT_TRUE(out.events.empty());
}

TEST_F(Painter, DisabledButtonNeverClicksAndShowsHalfOpacity) {
    const auto frame = test::frame_of({W(1, GameUiKind::Button)
                                           .flags(kCustomStyle | kDisabled)
                                           .size(0.5f, 0.5f)
                                           .fill(test::kRed)
                                           .text_color(test::kWhite)
                                           .text("Off")});
    // Down first, then up: the same sequence that clicks an enabled button. Hover is still
    // reported, but neither a press nor an event is.
    for (bool down : {true, false}) {
        toolkit.set_pointer(Vec2{20, 30}, down);
        const auto out = paint(frame);
        EXPECT_TRUE(out.events.empty());
        EXPECT_EQ(out.pressed_widget, 0u);
        EXPECT_EQ(out.hovered_widget, 1u);
    }
    // Half of 255 is 127.5, rounded to 128. The white text has all four channels at 128 because
    // its colour is premultiplied by that alpha.
    EXPECT_EQ(sink.all<RectShape>()[0]->fill.a, 128);
    EXPECT_EQ(sink.all<TextShape>()[0]->fallback_color, (ToolkitColor{128, 128, 128, 128}));
}

TEST_F(Painter, NativeWidgetsGetTheGameColoursAndFont) {
    paint(test::frame_of({
        W(1, GameUiKind::Button)
            .flags(kCustomStyle)
            .size(0.5f, 0.2f)
            .fill({0.5f, 0.5f, 0.5f, 1})
            .text_color(test::kBlue)
            .font(1)
            .font_size(0.1f)
            .text("Go"),
        W(2, GameUiKind::Checkbox).size(0.5f, 0.2f).value(0.5f).fill(test::kRed).text("On"),
    }));
    ASSERT_EQ(toolkit.native_requests.size(), 0u);  // cleared at the end of the frame
    // Calls the painter directly from here on, so the requests survive until they are checked. The
    // sink clearing and `end_frame` that the fixture would do are therefore done by hand.
    sink.shapes.clear();
    painter.paint(sink, target,
                  test::frame_of({
                      W(1, GameUiKind::Button)
                          .flags(kCustomStyle)
                          .size(0.5f, 0.2f)
                          .fill({0.5f, 0.5f, 0.5f, 1})
                          .text_color(test::kBlue)
                          .font(1)
                          .font_size(0.1f)
                          .text("Go"),
                  }));
    ASSERT_EQ(toolkit.native_requests.size(), 0u);  // custom button with its own look is not native
    // Closes this toolkit frame before the next direct paint, so that the requests counted below
    // belong to one paint.
    toolkit.end_frame();

    painter.paint(sink, target,
                  test::frame_of({
                      W(3, GameUiKind::Slider)
                          .flags(kCustomStyle)
                          .size(0.5f, 0.2f)
                          .range(0, 1)
                          .fill({0.5f, 0.5f, 0.5f, 1})
                          .text_color(test::kBlue)
                          .font(1)
                          .font_size(0.1f),
                      W(4, GameUiKind::Checkbox).size(0.5f, 0.2f).value(-3).fill(test::kRed).font_size(0),
                  }));
    ASSERT_EQ(toolkit.native_requests.size(), 2u);
    const NativeWidgetRequest& slider = toolkit.native_requests[0];
    // Font 1 arrives as the monospace family, and its size is 0.1 × 100 = 10 points, again scaled
    // by the target's height.
    EXPECT_EQ(slider.override_font, (OverrideFont{"monospace", 10}));
    EXPECT_EQ(slider.inactive_fill, (ToolkitColor{128, 128, 128, 255}));
    // The hovered and pressed fills are derived from the one fill of 0.5: 0.59 × 255 = 150.45
    // gives 150, and 0.375 × 255 = 95.6 gives 96.
    EXPECT_EQ(slider.hovered_fill, (ToolkitColor{150, 150, 150, 255}));  // 0.59
    EXPECT_EQ(slider.active_fill, (ToolkitColor{96, 96, 96, 255}));      // 0.375
    // The accent takes the widget's text colour, not its fill.
    EXPECT_EQ(slider.selection, (ToolkitColor{0, 0, 255, 255}));
    EXPECT_EQ(slider.resolved_text_color, (ToolkitColor{0, 0, 255, 255}));
    const NativeWidgetRequest& checkbox = toolkit.native_requests[1];
    // A font size of 0 leaves the toolkit's own font in place, and without `kCustomStyle` the red
    // fill does not switch on custom dressing.
    EXPECT_FALSE(checkbox.override_font);
    EXPECT_FALSE(checkbox.custom_style);
    // The value reaches the toolkit unclamped.
    EXPECT_EQ(checkbox.value, -3);
    toolkit.end_frame();
}

// A value of 0.5 counts as checked, so the click reports 0, the state to change to. As with custom
// buttons, the press alone reports nothing.
TEST_F(Painter, NativeCheckboxClickReportsTheOtherState) {
    const auto frame = test::frame_of({W(1, GameUiKind::Checkbox).size(0.5f, 0.2f).value(0.5f).text("On")});
    toolkit.set_pointer(Vec2{20, 25}, true);
    EXPECT_TRUE(paint(frame).events.empty());
    toolkit.set_pointer(Vec2{20, 25}, false);
    const auto out = paint(frame);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].id, 1u);
    EXPECT_EQ(out.events[0].value, 0.0f);
}

}  // namespace
}  // namespace zerel
