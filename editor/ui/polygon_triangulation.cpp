// Ear clipping: a convex corner whose triangle holds no other point of the
// outline is cut off, until three points are left.
#include "editor/ui/polygon_triangulation.h"

#include <algorithm>
#include <cmath>

namespace zerel::editor {
namespace {

float cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

float signed_area(std::span<const Vec2> points) {
    double sum = 0;
    for (size_t i = 0, n = points.size(); i < n; ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % n];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return float(sum / 2);
}

// Inside or on the edge of the triangle (a, b, c) of winding `sign`.
bool in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c, float sign) {
    return sign * cross(a, b, p) >= 0 && sign * cross(b, c, p) >= 0 && sign * cross(c, a, p) >= 0;
}

bool same(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }

}  // namespace

bool is_convex_polygon(std::span<const Vec2> points) {
    const size_t n = points.size();
    bool left = false, right = false;
    for (size_t i = 0; i < n; ++i) {
        const float turn = cross(points[i], points[(i + 1) % n], points[(i + 2) % n]);
        left = left || turn > 0;
        right = right || turn < 0;
    }
    return !(left && right);
}

std::vector<uint32_t> triangulate_polygon(std::span<const Vec2> points) {
    std::vector<uint32_t> triangles;
    if (points.size() < 3) return triangles;
    const float sign = signed_area(points) < 0 ? -1.0f : 1.0f;
    std::vector<uint32_t> ring(points.size());
    for (uint32_t i = 0; i < ring.size(); ++i) ring[i] = i;
    // A scale-aware tolerance: a corner turning by less than this is a straight run.
    float extent = 0;
    for (const Vec2& p : points) extent = std::max({extent, std::fabs(p.x), std::fabs(p.y)});
    const float flat = 1e-7f * std::max(extent * extent, 1e-12f);

    auto is_ear = [&](size_t at) {
        const size_t n = ring.size();
        const Vec2 a = points[ring[(at + n - 1) % n]], b = points[ring[at]], c = points[ring[(at + 1) % n]];
        if (sign * cross(a, b, c) <= flat) return false;
        for (size_t k = 0; k < n; ++k) {
            if (k == at || k == (at + n - 1) % n || k == (at + 1) % n) continue;
            const Vec2 p = points[ring[k]];
            if (same(p, a) || same(p, b) || same(p, c)) continue;
            if (in_triangle(p, a, b, c, sign)) return false;
        }
        return true;
    };
    auto cut = [&](size_t at, bool emit) {
        const size_t n = ring.size();
        if (emit) {
            triangles.push_back(ring[(at + n - 1) % n]);
            triangles.push_back(ring[at]);
            triangles.push_back(ring[(at + 1) % n]);
        }
        ring.erase(ring.begin() + std::ptrdiff_t(at));
    };

    size_t at = 0;
    while (ring.size() > 3) {
        const size_t n = ring.size();
        bool done = false;
        for (size_t tried = 0; tried < n && !done; ++tried) {
            const size_t k = (at + tried) % n;
            if (is_ear(k)) {
                cut(k, true);
                at = k % ring.size();
                done = true;
            }
        }
        if (done) continue;
        // No ear: drop a point on a straight run (it adds no area), else cut anyway so a
        // self-crossing outline still ends.
        size_t flat_at = n;
        for (size_t k = 0; k < n && flat_at == n; ++k) {
            const Vec2 a = points[ring[(k + n - 1) % n]], b = points[ring[k]], c = points[ring[(k + 1) % n]];
            if (std::fabs(cross(a, b, c)) <= flat) flat_at = k;
        }
        if (flat_at < n) {
            cut(flat_at, false);
        } else {
            cut(at % n, true);
        }
        at = 0;
    }
    const Vec2 a = points[ring[0]], b = points[ring[1]], c = points[ring[2]];
    if (std::fabs(cross(a, b, c)) > flat) triangles.insert(triangles.end(), ring.begin(), ring.end());
    return triangles;
}

}  // namespace zerel::editor
