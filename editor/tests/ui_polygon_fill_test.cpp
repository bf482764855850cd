// Filled outlines of any shape: the triangles cover exactly the polygon's
// area (no triangle outside a concave notch), in either winding, with
// collinear points; and the game UI's concave paths reach the draw list as them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "editor/tests/ui_test_harness.h"
#include "editor/ui/game_ui_draw_list.h"
#include "editor/ui/polygon_triangulation.h"

namespace zerel::editor {
namespace {

// Shoelace sum: each edge adds the cross product of its two ends, and the modulo closes the
// outline from the last point back to the first. The absolute value makes both windings give the
// same area. For (0,0), (10,0), (0,10) the terms are 0, 100 and 0, so the area is 50.
double polygon_area(const std::vector<Vec2>& p) {
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % p.size()];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::fabs(sum) / 2;
}

// Half the cross product of the two edges leaving a, taken without sign. A flipped triangle
// therefore adds to a sum of areas and cannot cancel another one.
double triangle_area(Vec2 a, Vec2 b, Vec2 c) {
    return std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) /
           2;
}

// Alternates the outer and inner radius at steps of pi / tips, starting at the top and going
// clockwise with y pointing down. star(5, 80, 30) has ten points, the first at (100, 20).
std::vector<Vec2> star(int tips, float outer, float inner) {
    std::vector<Vec2> points;
    for (int i = 0; i < 2 * tips; ++i) {
        const float r = i % 2 ? inner : outer;
        const double a = std::numbers::pi * i / tips;
        points.push_back({float(100 + r * std::sin(a)), float(100 - r * std::cos(a))});
    }
    return points;
}

std::vector<Vec2> reversed(std::vector<Vec2> points) {
    std::reverse(points.begin(), points.end());
    return points;
}

TEST(PolygonFill, TrianglesCoverThePolygonExactly) {
    const std::vector<Vec2> l_shape{{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 30}, {0, 30}};
    const std::vector<Vec2> square_with_midpoints{{0, 0},   {10, 0},  {20, 0}, {20, 10},
                                                  {20, 20}, {10, 20}, {0, 20}, {0, 10}};
    const std::vector<Vec2> comb{{0, 0},   {50, 0},  {50, 40}, {40, 40}, {40, 10}, {30, 10},
                                 {30, 40}, {20, 40}, {20, 10}, {10, 10}, {10, 40}, {0, 40}};
    const std::vector<Vec2> repeated{{0, 0}, {0, 0}, {30, 0}, {30, 30}, {30, 30}, {0, 30}};
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        size_t triangles;  // 0: not checked
    };
    // A simple outline of n corners splits into n - 2 triangles: the L's 6 points give 4, the
    // star's 10 give 8, the comb's 12 give 10. Collinear or repeated points leave the count open,
    // so those cases check the area only.
    const Case cases[] = {
        {"L shape clockwise on screen", l_shape, 4},
        {"L shape counter-clockwise", reversed(l_shape), 4},
        {"five-pointed star", star(5, 80, 30), 8},
        {"star counter-clockwise", reversed(star(5, 80, 30)), 8},
        {"square with collinear midpoints", square_with_midpoints, 0},
        {"comb", comb, 10},
        {"repeated points", repeated, 0},
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> indices = triangulate_polygon(c.points);
        ASSERT_EQ(indices.size() % 3, 0u) << c.name;
        if (c.triangles) {
            EXPECT_EQ(indices.size() / 3, c.triangles) << c.name;
        }
        double sum = 0;
        for (size_t t = 0; t < indices.size(); t += 3) {
            // A fatal check, because the next statement uses these indices to read the points.
            for (int k = 0; k < 3; ++k) ASSERT_LT(indices[t + k], c.points.size()) << c.name;
            sum += triangle_area(c.points[indices[t]], c.points[indices[t + 1]], c.points[indices[t + 2]]);
        }
        // The tolerance is relative, a thousandth of the area: the L covers 600, so 0.6 is
        // allowed.
        EXPECT_NEAR(sum, polygon_area(c.points), 1e-3 * polygon_area(c.points)) << c.name;
    }
}

TEST(PolygonFill, DegenerateOutlinesGiveNoTriangles) {
    // No points, one point, a single segment and four points on one line: none encloses an area.
    const std::vector<Vec2> cases[] = {{}, {{1, 1}}, {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}, {10, 10}, {20, 20}}};
    for (const auto& points : cases) EXPECT_TRUE(triangulate_polygon(points).empty()) << points.size();
}

TEST(PolygonFill, ConvexTest) {
    // The point (10, 0) lies on a straight edge, and a zero turn there must not count as a concave
    // corner.
    EXPECT_TRUE(is_convex_polygon(std::vector<Vec2>{{0, 0}, {10, 0}, {20, 0}, {20, 10}, {0, 10}}));
    EXPECT_FALSE(is_convex_polygon(star(5, 80, 30)));
}

// A concave star reaches the draw list as its triangles: the notch between two tips stays empty.
TEST(PolygonFill, ConcavePathOnTheDrawList) {
    UiHarness ui(200, 200);
    ui.frame([](FrameInput&) {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        // Only indices added after this point are counted, so anything already on the foreground
        // list stays out of the result.
        const int before = list.IdxBuffer.Size;
        {
            // The inner scope destroys the sink before the draw list is measured.
            GameUiDrawListSink sink(list, nullptr);
            PathShape path;
            path.points = star(5, 80, 30);
            path.closed = true;
            path.fill = {255, 0, 0, 255};
            sink.add(std::move(path));
        }
        // Eight triangles of three indices; a convex fan would cover the notches.
        EXPECT_EQ(list.IdxBuffer.Size - before, 24);
        double covered = 0;
        for (int i = before; i + 2 < list.IdxBuffer.Size; i += 3) {
            const ImVec2 a = list.VtxBuffer[list.IdxBuffer[i]].pos,
                         b = list.VtxBuffer[list.IdxBuffer[i + 1]].pos,
                         c = list.VtxBuffer[list.IdxBuffer[i + 2]].pos;
            covered += triangle_area({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
        }
        // The star covers about 7053 square pixels, so one pixel of slack takes up rounding but
        // not a filled notch.
        EXPECT_NEAR(covered, polygon_area(star(5, 80, 30)), 1.0);
    });
}

}  // namespace
}  // namespace zerel::editor
