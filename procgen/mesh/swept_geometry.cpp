// Path frames, sweeps, lofts, ear clipping and slabs.
#include "procgen/mesh/swept_geometry.h"

#include <algorithm>
#include <cmath>

namespace zerel {

namespace {

// Turns paths, rings and footprints into triangles appended to a MeshBuilder. A sweep computes one
// frame per path point, places the profile in each frame as a ring and lets loft_rings skin
// neighbouring rings. A slab cuts its footprint into triangles for top and bottom and adds a wall
// per edge. Outward directions are passed along with the triangles, so the builder settles the
// winding and the corner order here matters little.
float cross2(Vec2 u, Vec2 v) { return u.x * v.y - u.y * v.x; }
Vec2 sub2(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

// Used on reciprocals of lengths: a length of zero gives infinity and fails, as does NaN.
bool positive_finite(float x) { return x > 0.0f && std::isfinite(x); }

Vec3 centroid(const std::vector<Vec3>& ring) {
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (const Vec3& p : ring) sum = sum + p;
    return sum / static_cast<float>(ring.size());
}

}  // namespace

Vec3 segment_side(Vec3 p, Vec3 q) {
    const Vec3 d = q - p;
    const float horizontal = d.x * d.x + d.z * d.z;
    // The negated comparison sends NaN to the default as well. Travel along -z gives d = (0, 0,
    // -1) and the side (1, 0, 0).
    if (!(horizontal > 1e-12f)) return {1.0f, 0.0f, 0.0f};
    return Vec3{-d.z, 0.0f, d.x} / std::sqrt(horizontal);
}

std::vector<PathFrame> path_frames(std::span<const Vec3> p, bool closed) {
    const size_t n = p.size();
    std::vector<PathFrame> frames;
    frames.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // In a closed path the first and last points also have both neighbours, so they get a
        // mitre like the others.
        const bool has_in = i > 0 || closed;
        const bool has_out = i + 1 < n || closed;
        PathFrame frame{p[i], {1.0f, 0.0f, 0.0f}, 1.0f};
        if (n > 1 && (has_in || has_out)) {
            const Vec3 prev = p[i > 0 ? i - 1 : n - 1];
            const Vec3 next = p[i + 1 < n ? i + 1 : 0];
            if (has_in && has_out) {
                const Vec3 s_in = segment_side(prev, p[i]);
                const Vec3 s_out = segment_side(p[i], next);
                const Vec3 m = s_in + s_out;
                // Divided by the length, not multiplied by its reciprocal: the
                // two differ in the last bit for about half of all turns, and
                // the corner vertices enter the mesh's content hash.
                const float m_length = length(m);
                // At a full reversal the two sides cancel, the reciprocal is infinite and the
                // incoming side is used, which makes the scale 1.
                frame.side = positive_finite(1.0f / m_length) ? m / m_length : s_in;
                // The dot product is the cosine of half the turn: a right-angled turn gives 0.707
                // and a stretch of 1.414, which keeps the swept width constant along both
                // segments. Sharper turns stop at 3, so a spike cannot grow without bound.
                frame.scale = std::min(1.0f / std::max(dot(s_in, frame.side), 1.0f / 3.0f), 3.0f);
            } else if (has_out) {
                frame.side = segment_side(p[i], next);
            } else {
                frame.side = segment_side(prev, p[i]);
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

float doubled_signed_area(std::span<const Vec2> points) {
    const size_t n = points.size();
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = points[i];
        const Vec2 b = points[(i + 1) % n];
        // The unit square (0,0), (1,0), (1,1), (0,1) sums to 2.
        sum += a.x * b.y - a.y * b.x;
    }
    return sum;
}

std::vector<std::array<uint32_t, 3>> triangulate_polygon(std::span<const Vec2> points) {
    const size_t n = points.size();
    std::vector<uint32_t> list(n);
    for (size_t i = 0; i < n; ++i) list[i] = static_cast<uint32_t>(i);
    // Turning the index list instead of the points lets the ear test assume counter-clockwise
    // order while the triples still refer to the caller's numbering.
    if (n > 1 && doubled_signed_area(points) < 0.0f) std::reverse(list.begin(), list.end());
    std::vector<std::array<uint32_t, 3>> triples;
    if (n < 3) return triples;

    const auto inside_or_on = [&](uint32_t prev, uint32_t cur, uint32_t next, uint32_t point) {
        const Vec2 a = points[prev], b = points[cur], c = points[next], q = points[point];
        // Points lying exactly on a corner do not block the ear. This covers the triangle's own
        // corners and other points repeated at the same place.
        if (q == a || q == b || q == c) return false;
        return cross2(sub2(b, a), sub2(q, a)) >= 0.0f && cross2(sub2(c, b), sub2(q, b)) >= 0.0f &&
               cross2(sub2(a, c), sub2(q, c)) >= 0.0f;
    };
    while (list.size() > 3) {
        const size_t m = list.size();
        // If no corner passes, the first one is cut anyway. Each round thus removes one index and
        // the loop ends, giving n - 2 triples in all, such as 3 for five points.
        size_t cut = 0;
        for (size_t j = 0; j < m; ++j) {
            const uint32_t prev = list[(j + m - 1) % m], cur = list[j], next = list[(j + 1) % m];
            // Reflex and nearly straight corners cannot be ears.
            if (!(cross2(sub2(points[cur], points[prev]), sub2(points[next], points[prev])) > 1e-9f))
                continue;
            const bool ear = std::none_of(list.begin(), list.end(),
                                          [&](uint32_t k) { return inside_or_on(prev, cur, next, k); });
            if (ear) {
                cut = j;
                break;
            }
        }
        triples.push_back({list[(cut + m - 1) % m], list[cut], list[(cut + 1) % m]});
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    triples.push_back({list[0], list[1], list[2]});
    return triples;
}

void loft_rings(MeshBuilder& list, std::span<const std::vector<Vec3>> rings, bool profile_closed, bool caps,
                Vec3 colour) {
    const size_t r = rings.size();
    if (r == 0) return;
    // The size of the first ring is used for all, so the rings must be equally long.
    const size_t g = rings[0].size();
    std::vector<Vec3> centres;
    centres.reserve(r);
    for (const std::vector<Vec3>& ring : rings) centres.push_back(centroid(ring));
    // An open profile of 5 points has 4 edges; a closed one also joins the last point to the
    // first.
    const size_t edges = profile_closed ? g : (g > 0 ? g - 1 : 0);
    for (size_t k = 0; k + 1 < r; ++k) {
        for (size_t j = 0; j < edges; ++j) {
            const size_t j2 = (j + 1) % g;
            const Vec3 a0 = rings[k][j], a1 = rings[k][j2], b1 = rings[k + 1][j2], b0 = rings[k + 1][j];
            // Points from the middle of the axis between the two rings to the middle of the quad,
            // which is outwards for a ring around its centre.
            const Vec3 out = (a0 + a1 + b0 + b1) * 0.25f - (centres[k] + centres[k + 1]) * 0.5f;
            list.add_triangle(a0, a1, b1, colour, out);
            list.add_triangle(a0, b1, b0, colour, out);
        }
    }
    if (!caps) return;
    const Vec3 along = centres[r - 1] - centres[0];
    // The modulo on the last step joins the final point back to the first, so the fan closes even
    // for an open profile.
    for (size_t j = 1; j <= g; ++j) {
        list.add_triangle(centres[0], rings[0][j - 1], rings[0][j % g], colour, -along);
    }
    for (size_t j = 0; j < g; ++j) {
        list.add_triangle(rings[r - 1][j], rings[r - 1][(j + 1) % g], centres[r - 1], colour, along);
    }
}

void sweep_profile(MeshBuilder& list, std::span<const Vec3> path, std::span<const Vec2> profile, bool closed,
                   Vec3 colour) {
    // A path needs a direction and a profile an area; otherwise nothing is added.
    if (path.size() < 2 || profile.size() < 3) return;
    std::vector<std::vector<Vec3>> rings;
    for (const PathFrame& frame : path_frames(path, closed)) {
        std::vector<Vec3> ring;
        ring.reserve(profile.size());
        for (const Vec2& q : profile) {
            // Only the sideways part is stretched by the mitre. Height is added straight up, so
            // the profile stays upright on a sloping path.
            ring.push_back(frame.position + frame.side * (q.x * frame.scale) + Vec3{0.0f, q.y, 0.0f});
        }
        rings.push_back(std::move(ring));
    }
    // Repeating the first ring closes the loop: 4 path points give 5 rings and 4 bands, and no
    // caps are needed.
    if (closed) rings.push_back(rings.front());
    loft_rings(list, rings, true, !closed, colour);
}

void add_polygon_slab(MeshBuilder& list, std::span<const Vec2> f, float bottom, float top, Vec3 colour) {
    const auto at = [](Vec2 p, float y) { return Vec3{p.x, y, p.y}; };
    for (const std::array<uint32_t, 3>& t : triangulate_polygon(f)) {
        list.add_triangle(at(f[t[0]], top), at(f[t[1]], top), at(f[t[2]], top), colour,
                          Vec3{0.0f, 1.0f, 0.0f});
        // The same index order serves the underside, as the facing direction turns the triangle
        // over.
        list.add_triangle(at(f[t[0]], bottom), at(f[t[1]], bottom), at(f[t[2]], bottom), colour,
                          Vec3{0.0f, -1.0f, 0.0f});
    }
    const size_t n = f.size();
    // The sign makes the walls face outwards for either turn. For a counter-clockwise edge along
    // +x the interior is at larger z, and the normal comes out as (0, 0, -1).
    const float sign = doubled_signed_area(f) >= 0.0f ? 1.0f : -1.0f;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = f[i];
        const Vec2 b = f[(i + 1) % n];
        const Vec2 d = sub2(b, a);
        const float inverse_length = 1.0f / std::sqrt(d.x * d.x + d.y * d.y);
        // An edge of zero length gets a substitute direction; its quad has no area and the builder
        // drops it.
        const Vec3 normal = positive_finite(inverse_length) ? Vec3{d.y, 0.0f, -d.x} * (sign * inverse_length)
                                                            : Vec3{0.0f, 0.0f, -sign};
        list.add_quad(at(a, bottom), at(b, bottom), at(b, top), at(a, top), colour, normal);
    }
}

}  // namespace zerel
