// Colours, box outlines, gradient meshes, state colours and text placement.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game-ui/box.h"
#include "game-ui/color.h"
#include "widget_builder.h"

namespace zerel {
namespace {

using test::W;

// Channels are limited to 0..1, turned into bytes, then multiplied by the alpha byte and rounded.
// Half-transparent white has alpha 0.5 × 255 = 127.5, rounded to 128, so its colour bytes become
// 128 too. An alpha of 0.001 gives 0.255, which rounds to 0 and takes the colour with it; 1.5 and
// -0.5 end at 255 and 0.
TEST(GameUiColor, ConvertsToPremultipliedBytes) {
    struct Case {
        GameColor in;
        ToolkitColor out;
    };
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, {255, 128, 0, 255}},        {{1, 1, 1, 0.5f}, {128, 128, 128, 128}},
        {{0.7f, 0.2f, 0.9f, 0}, {0, 0, 0, 0}},        {{1, 1, 1, 0.001f}, {0, 0, 0, 0}},
        {{0.2f, 0.4f, 0.6f, 1}, {51, 102, 153, 255}}, {{1.5f, -0.5f, 1, 1}, {255, 0, 255, 255}},
        {{0.5f, 1, 0.25f, 0.25f}, {32, 64, 16, 64}},  // bytes 128/255/64 times 64/255, rounded
    };
    for (const Case& c : cases) {
        const ToolkitColor got = game_ui_color(c.in);
        EXPECT_EQ(got, c.out) << c.in.r << " " << c.in.g << " " << c.in.b << " " << c.in.a << " gave "
                              << int(got.r) << " " << int(got.g) << " " << int(got.b) << " " << int(got.a);
    }
}

// Red is the first colour and blue the second, so a test can tell from a vertex which end of the
// gradient it got. Stroke and gradient parameter keep their defaults, and tests that need them set
// them afterwards. `corner` is in points.
GameUiBoxStyle style_with(bool gradient, uint32_t kind, bool ellipse, float corner = 0) {
    GameUiBoxStyle style;
    style.gradient = gradient;
    style.gradient_kind = kind;
    style.fill_color = test::kRed;
    style.second_color = test::kBlue;
    style.ellipse = ellipse;
    style.corner_radius = corner;
    return style;
}

// The outline function takes half sizes and returns points around (0, 0), with y growing
// downwards. A corner of 0.3 yields the same four points as a square corner, while a rounded box
// has nine points per corner, 4 × 9 = 36.
TEST(GameUiBox, OutlinePointCounts) {
    struct Case {
        float w, h;
        bool ellipse;
        float corner;
        size_t points;
    };
    const Case cases[] = {
        {10, 10, true, 0, 16},     {100, 60, true, 0, 37},    {400, 200, true, 0, 128},
        {100, 40, false, 0.3f, 4}, {100, 40, false, 300, 36}, {100, 40, false, 0, 4},
    };
    for (const Case& c : cases) {
        const auto outline = game_ui_box_outline(c.w / 2, c.h / 2, style_with(true, 32, c.ellipse, c.corner));
        EXPECT_EQ(outline.size(), c.points) << c.w << "x" << c.h << " corner " << c.corner;
    }
    // The corner radius is limited to the half height: the left end of the top-left corner.
    const auto rounded = game_ui_box_outline(50, 20, style_with(true, 32, false, 300));
    // The radius of 300 shrinks to 20, half of the height 40, so the arc's centre is (-30, 0).
    // Point 0 is its left end at (-50, 0), and point 8, the ninth, is its top end at (-30, -20).
    EXPECT_NEAR(rounded[0].x, -50, 1e-4);
    EXPECT_NEAR(rounded[0].y, 0, 1e-4);
    EXPECT_NEAR(rounded[8].x, -30, 1e-4);
    EXPECT_NEAR(rounded[8].y, -20, 1e-4);
    // The ellipse starts on the right.
    const auto ellipse = game_ui_box_outline(50, 30, style_with(true, 32, true));
    EXPECT_FLOAT_EQ(ellipse[0].x, 50);
    EXPECT_FLOAT_EQ(ellipse[0].y, 0);
}

// A radial mesh has one centre vertex and three vertices per outline point, so the vertex count
// shows how many points were used after resampling. Four corners become 96 points and 1 + 3 × 96 =
// 289 vertices; 36 points become 108 and 325 vertices; 128 points stay as they are and give 385.
TEST(GameUiBox, RadialMeshResamplesShortOutlines) {
    struct Case {
        float corner;
        bool ellipse;
        float w, h;
        size_t vertices;
    };
    const Case cases[] = {
        {0, false, 100, 40, 289},          // 4 corners × 24
        {10, false, 100, 40, 325},         // 36 points × 3
        {0, true, 400, 200, 1 + 3 * 128},  // 128 points, kept
    };
    for (const Case& c : cases) {
        GameUiBoxStyle style = style_with(true, kGradientKindRadial, c.ellipse, c.corner);
        const auto outline = game_ui_box_outline(c.w / 2, c.h / 2, style);
        const MeshShape mesh = build_gradient_mesh({0, 0}, outline, c.w / 2, c.h / 2, 0, style);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        // (vertices - 1) / 3 recovers the number of outline points. Five triangles for each fit
        // one at the centre and two in each of two surrounding bands, and a triangle takes three
        // indices: 96 × 5 × 3 = 1440.
        EXPECT_EQ(mesh.indices.size(), (c.vertices - 1) / 3 * 5 * 3);
    }
    // The plain rectangle: 289 vertices and 480 triangles.
    GameUiBoxStyle style = style_with(true, kGradientKindRadial, false);
    const MeshShape mesh = build_gradient_mesh({0, 0}, game_ui_box_outline(50, 20, style), 50, 20, 0, style);
    EXPECT_EQ(mesh.vertices.size(), 289u);
    EXPECT_EQ(mesh.indices.size() / 3, 480u);
    // An index beyond the vertices would make a sink read past the array. The assert ends the test
    // at the first bad one instead of reporting up to 1440 failures.
    for (uint32_t index : mesh.indices) ASSERT_LT(index, mesh.vertices.size());
}

TEST(GameUiBox, RadialInnerStopIsLimited) {
    // Along the x axis of a 100 × 40 box a point at distance 1 (50, 0) has the inner stop at inner × 50.
    for (auto [param, expected_x] :
         {std::pair{1.5f, 0.999f * 50}, std::pair{-1.0f, 0.0f}, std::pair{0.5f, 25.0f}}) {
        // A parameter of 1.5 is cut to 0.999, placing the inner stop at 49.95 so that it stays
        // just short of the edge at 50. A negative one is raised to 0 and puts the stop at the
        // centre.
        GameUiBoxStyle style = style_with(true, kGradientKindRadial, false);
        style.gradient_param = {param, 0};
        // The outline is written by hand so that its first point lies exactly on the x axis.
        // Vertices 1 and 2 belong to that point: the inner stop in the fill colour, then the next
        // stop in the second colour.
        const std::vector<Vec2> outline{{50, 0}, {0, 20}, {-50, 0}, {0, -20}};
        const MeshShape mesh = build_gradient_mesh({0, 0}, outline, 50, 20, 0, style);
        EXPECT_NEAR(mesh.vertices[1].pos.x, expected_x, 1e-3) << param;
        EXPECT_EQ(mesh.vertices[1].color, (ToolkitColor{255, 0, 0, 255}));
        EXPECT_EQ(mesh.vertices[2].color, (ToolkitColor{0, 0, 255, 255}));
    }
}

// Vertex 0 is the centre and takes the colour halfway between red and blue. The four corners
// follow in outline order, so vertex 1 is the top-left and vertex 3 the bottom-right.
TEST(GameUiBox, VerticalGradientRunsTopToBottomInTheBoxFrame) {
    GameUiBoxStyle style = style_with(true, kGradientKindVertical, false);
    const auto outline = game_ui_box_outline(50, 20, style);
    const MeshShape upright = build_gradient_mesh({100, 100}, outline, 50, 20, 0, style);
    EXPECT_EQ(upright.vertices[0].color, (ToolkitColor{128, 0, 128, 255}));
    EXPECT_EQ(upright.vertices[1].color, (ToolkitColor{255, 0, 0, 255}));  // top-left corner
    EXPECT_EQ(upright.vertices[3].color, (ToolkitColor{0, 0, 255, 255}));  // bottom-right corner
    EXPECT_EQ(upright.indices.size(), 12u);
    // The last triangle joins the final outline point to the first one. Without it the fan would
    // leave a wedge open at the left side.
    EXPECT_EQ((std::vector<uint32_t>(upright.indices.end() - 3, upright.indices.end())),
              (std::vector<uint32_t>{0, 4, 1}));
    // Colours follow the box's own frame and turn with it. The red corner starts at (50, 80) and a
    // half turn about (100, 100) takes it to (150, 120).
    const MeshShape turned =
        build_gradient_mesh({100, 100}, outline, 50, 20, std::numbers::pi_v<float>, style);
    EXPECT_NEAR(turned.vertices[1].pos.y, 120, 1e-3);  // red is now at the bottom
    EXPECT_EQ(turned.vertices[1].color, (ToolkitColor{255, 0, 0, 255}));
}

// An inset mesh has a centre and two vertices per outline point, 1 + 2 × 4 = 9, and three
// triangles per point, 4 × 3 × 3 = 36 indices.
TEST(GameUiBox, InsetBandFollowsItsDepth) {
    GameUiBoxStyle style = style_with(true, kGradientKindInset, false);
    const std::vector<Vec2> outline{{-50, -20}, {50, -20}, {50, 20}, {-50, 20}};
    const MeshShape flush = build_gradient_mesh({0, 0}, outline, 50, 20, 0, style);
    EXPECT_EQ(flush.vertices.size(), 9u);
    EXPECT_EQ(flush.indices.size(), 36u);
    EXPECT_EQ(flush.vertices[2].pos, (Vec2{-50, -20}));  // depth 0: the inner ring is the outline
    // The depth is limited per axis to the half size, 50 and 20 here. The inner ring then meets at
    // the centre, where an unlimited depth of 100 would carry it across to the other side.
    style.gradient_param = {100, 100};
    const MeshShape deep = build_gradient_mesh({0, 0}, outline, 50, 20, 0, style);
    EXPECT_EQ(deep.vertices[2].pos, (Vec2{0, 0}));  // deeper than the half size: the centre
}

TEST(GameUiBox, SolidShapesStrokesAndImages) {
    RecordingShapeSink sink;
    const UiRect rect{0, 0, 100, 40};
    GameUiBoxStyle solid = style_with(false, 0, false, 300);
    paint_game_ui_box(sink, rect, solid, std::nullopt);
    ASSERT_EQ(sink.all<RectShape>().size(), 1u);
    // `corner_radius` is a uint8_t, so a radius of 300 has to stop at 255 before it is stored. The
    // 0.3 below becomes 0 whole points.
    EXPECT_EQ(sink.all<RectShape>()[0]->corner_radius, 255);
    sink.shapes.clear();
    solid.corner_radius = 0.3f;
    paint_game_ui_box(sink, rect, solid, std::nullopt);
    EXPECT_EQ(sink.all<RectShape>()[0]->corner_radius, 0);

    // A gradient with a transparent stroke still gets its outline path, without stroke.
    sink.shapes.clear();
    // The mesh has to come before the outline path, since later shapes are drawn over earlier
    // ones. Whether the path is added depends on the style's stroke width; the transparent colour
    // merely sets the width inside the path to 0.
    GameUiBoxStyle gradient = style_with(true, kGradientKindHorizontal, false);
    gradient.stroke_width = 2;
    paint_game_ui_box(sink, rect, gradient, std::nullopt);
    ASSERT_EQ(sink.shapes.size(), 2u);
    ASSERT_NE(std::get_if<MeshShape>(&sink.shapes[0]), nullptr);
    const auto* outline = std::get_if<PathShape>(&sink.shapes[1]);
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->closed);
    EXPECT_EQ(outline->stroke_width, 0);
    sink.shapes.clear();
    gradient.stroke_width = 0;
    paint_game_ui_box(sink, rect, gradient, std::nullopt);
    EXPECT_EQ(sink.shapes.size(), 1u);

    // An image box is a rectangle even with `ellipse` and a gradient set.
    sink.shapes.clear();
    GameUiBoxStyle image = style_with(true, kGradientKindRadial, true);
    paint_game_ui_box(sink, rect, image, GameUiImageFill{7, {0, 0, 0.5f, 0.5f}});
    ASSERT_EQ(sink.all<RectShape>().size(), 1u);
    EXPECT_EQ(sink.all<RectShape>()[0]->texture, 7u);
    EXPECT_EQ(sink.all<RectShape>()[0]->uv, (UiRect{0, 0, 0.5f, 0.5f}));

    sink.shapes.clear();
    paint_game_ui_box(sink, rect, style_with(false, 0, true), std::nullopt);
    ASSERT_EQ(sink.all<EllipseShape>().size(), 1u);
    EXPECT_EQ(sink.all<EllipseShape>()[0]->radius, (Vec2{50, 20}));
}

TEST(GameUiBox, StateColours) {
    // With no hover or press colour set, the state shade is derived from the base: 0.5 becomes
    // 0.59 when hovered or selected and 0.375 when pressed, and pressed wins over hovered.
    // Disabled halves the alpha. With kBlendStates a half-transparent white is laid over the base:
    // 0.5 × 0.5 + 1 × 0.5 = 0.75.
    const GameColor grey{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        uint32_t flags;
        bool hovered, pressed;
        GameColor hover, press;
        GameColor expected;
    };
    const Case cases[] = {
        {0, true, false, {}, {}, {0.59f, 0.59f, 0.59f, 1}},
        {0, true, true, {}, {}, {0.375f, 0.375f, 0.375f, 1}},
        {kSelected, false, false, {}, {}, {0.59f, 0.59f, 0.59f, 1}},
        {0, true, false, test::kRed, {}, test::kRed},
        {kDisabled, false, false, {}, {}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {kBlendStates, true, false, {1, 1, 1, 0.5f}, {}, {0.75f, 0.75f, 0.75f, 1}},
        {0, false, false, test::kRed, {}, grey},
    };
    for (const Case& c : cases) {
        const DecodedWidget decoded =
            W(1, GameUiKind::Button).flags(c.flags).fill(grey).hover(c.hover).pressed(c.press);
        const GameUiWidget widget(decoded);
        GameUiBoxStyle style = game_ui_box_style(widget, {200, 100}, 0, false);
        apply_widget_state_color(widget, style, grey, c.hovered, c.pressed);
        EXPECT_NEAR(style.fill_color.r, c.expected.r, 1e-6) << c.flags << c.hovered << c.pressed;
        EXPECT_NEAR(style.fill_color.a, c.expected.a, 1e-6) << c.flags << c.hovered << c.pressed;
    }
}

// The selection outline takes its colour from the widget's text colour. kNoOutline wins over
// kSelected and leaves the style as it was.
TEST(GameUiBox, SelectionOutline) {
    const DecodedWidget decoded = W(1, GameUiKind::Rect).flags(kSelected).text_color(test::kBlue);
    GameUiBoxStyle style;
    apply_selection_outline(GameUiWidget(decoded), style, 1000);
    EXPECT_FLOAT_EQ(style.stroke_width, 3);
    EXPECT_EQ(style.stroke_color, (ToolkitColor{0, 0, 255, 255}));
    GameUiBoxStyle untouched;
    const DecodedWidget hidden = W(2, GameUiKind::Rect).flags(kSelected | kNoOutline);
    apply_selection_outline(GameUiWidget(hidden), untouched, 1000);
    EXPECT_EQ(untouched.stroke_width, 0);
}

TEST(GameUiText, PlacedByAlignmentFlags) {
    auto text = std::make_shared<LaidOutText>();
    // A rect that starts at -20 separates the block's origin from its left edge; code that
    // confused the two would be off by 20. Centred in 100 × 50, the block starts at (100 - 40) / 2
    // = 30 and (50 - 10) / 2 = 20.
    text->rect = {-20, 0, 20, 10};  // 40 × 10, centred on its own origin
    struct Case {
        uint32_t flags;
        float rotation;
        UiRect expected;
    };
    const Case cases[] = {
        {0, 0, {30, 20, 70, 30}},
        {kAlignRight | kAlignBottom, 0, {60, 40, 100, 50}},
        {kAlignLeft | kAlignTop, 0, {0, 0, 40, 10}},
        {0, 1.0f, {30, 20, 70, 30}},
    };
    for (const Case& c : cases) {
        RecordingShapeSink sink;
        const UiRect placed =
            paint_game_ui_text(sink, {0, 0, 100, 50}, text, c.flags, {1, 2, 3, 4}, c.rotation);
        EXPECT_EQ(placed, c.expected) << c.flags;
        ASSERT_EQ(sink.all<TextShape>().size(), 1u);
        // For upright text the origin lies 20 right of the placed left edge. It is not compared
        // for turned text, because a TextShape turns about `pos` and keeping the block centred
        // then needs another origin. The returned rect is the unturned one in both cases.
        if (c.rotation == 0) {
            EXPECT_EQ(sink.all<TextShape>()[0]->pos, (Vec2{c.expected.left + 20, c.expected.top}));
        }
    }
}

}  // namespace
}  // namespace zerel
