// Contents: which objects are alpha-cut; cell grids; polygon clipping; the
// per-triangle cell classes and their merged rectangles; proxy threshold;
// the split of a level; writing it to the triangle list.
#include "render/scene/alpha_split.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "core/saturating_cast.h"
#include "render/lib/pipeline_variants.h"
#include "render/scene/packed_records.h"

namespace zerel {
namespace {

// Cuts alpha-cut triangles along texel cells into parts that need the alpha test, parts that are
// opaque and parts that vanish, plus an optional proxy list. split_level drives it: it reduces the
// texture to per-cell ranges, classifies each triangle's cells and merges equal neighbours into
// rectangles, trying coarser cells when the record budget is exceeded. With a proxy, a first pass
// over the whole level gathers coverage, from which one threshold is derived before the second
// pass emits anything. write_split then packs the resulting lists behind header slots of the
// triangle list.
constexpr size_t kMaxCellsPerTriangle = 16384;
constexpr uint32_t kCandidateCells[] = {8, 16, 32, 64};
// Cell classes are 0 for dropped, 1 for tested and 2 for opaque; this fourth value marks cells in
// the triangle's bounding box that the triangle itself does not reach.
constexpr uint8_t kUntouched = 3;

// Wraps cells and texels of a repeating texture: plain % gives -1 for -1 % 8, whereas this gives
// 7.
int64_t floored_mod(int64_t a, int64_t n) {
    const int64_t r = a % n;
    return r < 0 ? r + n : r;
}

double cross2(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }
Point2 operator-(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }

// Shoelace sum; the absolute value makes the winding irrelevant, and an empty polygon yields 0
// without evaluating the modulo by its size.
double polygon_area(std::span<const Point2> polygon) {
    double twice = 0.0;
    for (size_t i = 0; i < polygon.size(); ++i)
        twice += cross2(polygon[i], polygon[(i + 1) % polygon.size()]);
    return std::fabs(twice) / 2.0;
}

// One half-plane of the clipping: points with `inside` kept, crossings interpolated.
template <typename Inside, typename Cross>
std::vector<Point2> clip_half_plane(const std::vector<Point2>& in, Inside inside, Cross crossing) {
    std::vector<Point2> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Point2 a = in[i], b = in[(i + 1) % in.size()];
        const bool a_in = inside(a), b_in = inside(b);
        if (a_in) out.push_back(a);
        // A crossing is computed only when the two ends lie on different sides, so their
        // coordinates differ and the division in lerp_at_x or lerp_at_y never has a zero divisor.
        if (a_in != b_in) out.push_back(crossing(a, b));
    }
    return out;
}

Point2 lerp_at_x(Point2 a, Point2 b, double x) {
    const double t = (x - a.x) / (b.x - a.x);
    // The clipped coordinate is returned as given rather than interpolated, so pieces on both
    // sides of a cell border lie on exactly the same line.
    return {x, a.y + (b.y - a.y) * t};
}
Point2 lerp_at_y(Point2 a, Point2 b, double y) {
    const double t = (y - a.y) / (b.y - a.y);
    return {a.x + (b.x - a.x) * t, y};
}

// Everything one triangle's cell walk needs.
struct TriangleCells {
    uint32_t index;
    Point2 p[3];
    double d;
    uint32_t cell;
    int64_t q0, o0, width, height;
};

// Corner weights (0,0), (1,0) and (0,1) reproduce the source triangle's own vertices.
SubTriangle whole_triangle(uint32_t index) { return SubTriangle{0, 0, 1, 0, 0, 1, index}; }

// Barycentric weights (b, c) of texel point `x` in the source triangle.
std::pair<float, float> weights_at(const TriangleCells& t, Point2 x) {
    // With r = b·e1 + c·e2, crossing r with e2 leaves b·d and crossing e1 with r leaves c·d. The
    // division relies on split_triangle_cells having turned away triangles with d near 0.
    const Point2 r = x - t.p[0];
    return {float(cross2(r, t.p[2] - t.p[0]) / t.d), float(cross2(t.p[1] - t.p[0], r) / t.d)};
}

// Adds the whole triangle or the merged rectangles of `classes` to the lists
// of their class (a null list drops its class).
void emit_cell_rectangles(const TriangleCells& t, const std::vector<uint8_t>& classes,
                          std::vector<SubTriangle>* const lists[3]) {
    int touched_class = -1;
    bool mixed = false;
    for (uint8_t c : classes) {
        if (c == kUntouched) continue;
        if (touched_class >= 0 && c != touched_class) mixed = true;
        touched_class = c;
    }
    // A triangle so small that every cell piece was skipped still has to be drawn, so it stays
    // whole in the tested list. The proxy call passes null there and drops it.
    if (touched_class < 0) {
        if (lists[1]) lists[1]->push_back(whole_triangle(t.index));
        return;
    }
    // A single class needs no cutting, which saves records and keeps the original edges.
    if (!mixed) {
        if (lists[touched_class]) lists[touched_class]->push_back(whole_triangle(t.index));
        return;
    }
    std::vector<bool> used(classes.size(), false);
    const auto at = [&](int64_t row, int64_t col) { return size_t(row * t.width + col); };
    const auto free_for = [&](int64_t row, int64_t col, uint8_t x) {
        const size_t i = at(row, col);
        // Untouched cells may be absorbed by a rectangle of any class, since the triangle has next
        // to nothing there. A row of classes 2, 3, 2 therefore becomes one rectangle of three
        // cells instead of two separate ones.
        return classes[i] == kUntouched || (classes[i] == x && !used[i]);
    };
    for (int64_t row = 0; row < t.height; ++row) {
        for (int64_t col = 0; col < t.width; ++col) {
            const size_t start = at(row, col);
            const uint8_t x = classes[start];
            if (x == kUntouched || used[start]) continue;
            // Greedy growth: first as far right as the row allows, then downwards while the full
            // width of the next row still fits.
            int64_t last_col = col;
            while (last_col + 1 < t.width && free_for(row, last_col + 1, x)) ++last_col;
            int64_t last_row = row;
            while (last_row + 1 < t.height) {
                bool fits = true;
                for (int64_t c = col; c <= last_col && fits; ++c) fits = free_for(last_row + 1, c, x);
                if (!fits) break;
                ++last_row;
            }
            // Only cells of the rectangle's own class are marked; absorbed untouched cells stay
            // available to later rectangles.
            for (int64_t r = row; r <= last_row; ++r)
                for (int64_t c = col; c <= last_col; ++c)
                    if (classes[at(r, c)] == x) used[at(r, c)] = true;
            if (!lists[x]) continue;
            const double cell = t.cell;
            const auto clipped =
                clip_polygon_to_rect(t.p, double(t.q0 + col) * cell, double(t.o0 + row) * cell,
                                     double(t.q0 + last_col + 1) * cell, double(t.o0 + last_row + 1) * cell);
            // A triangle clipped to a rectangle is convex, so a fan from its first corner covers
            // it: five corners give three sub-triangles.
            for (size_t m = 1; m + 1 < clipped.size(); ++m) {
                const Point2 fan[3] = {clipped[0], clipped[m], clipped[m + 1]};
                // Corners that coincide after clipping produce fan pieces without area, which
                // would only use up the record budget.
                if (polygon_area(fan) <= 1e-10) continue;
                const auto [b0, c0] = weights_at(t, fan[0]);
                const auto [b1, c1] = weights_at(t, fan[1]);
                const auto [b2, c2] = weights_at(t, fan[2]);
                lists[x]->push_back(SubTriangle{b0, c0, b1, c1, b2, c2, t.index});
            }
        }
    }
}

// The proxy's deterministic coin for a cell exactly at the threshold.
double cell_coin(int64_t q, int64_t o) {
    // The hash takes the unwrapped cell coordinates, so repeats of the same texture cell get their
    // own draws while the same cell gives the same result on every run. The last step leaves 53
    // bits scaled by 2^-53, a value in [0, 1).
    uint64_t x = uint64_t(q) * 0x9E3779B97F4A7C15ull ^ uint64_t(o) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    return double((x >> 11) ^ (x >> 43)) * 0x1p-53;
}

// Takes the lowest and highest alpha possible in a cell. The margin keeps cells close to the
// cutoff tested: at cutoff 0.5, a low of 0.51 is opaque, a high of 0.49 is dropped, and anything
// between is tested.
uint8_t cell_class(double lo, double hi, float cutoff) {
    constexpr float kEpsilon = 0.0059062503f;
    const float lo_f = float(lo), hi_f = float(hi);
    // A cell whose texels were all NaN still has its infinite starting range and lands here, so it
    // is tested instead of being judged opaque or empty.
    if (!std::isfinite(lo_f) || !std::isfinite(hi_f)) return 1;
    if (cutoff >= 0.0f) {
        if (lo_f >= cutoff + kEpsilon) return 2;
        return hi_f >= cutoff - kEpsilon ? 1 : 0;
    }
    // A negative cutoff marks stochastic opacity and is decoded here: -1.25 stands for 0.25.
    const float t = -1.0f - cutoff;
    // Partly transparent texels must stay tested in stochastic mode, so opaque demands a low that
    // rounds to 1 as a float. Likewise, the 2^-150 bound below drops cells whose high rounds to 0.
    if (lo >= 1.0 - 0x1p-25 && lo_f >= t + kEpsilon) return 2;
    return (hi > 0x1p-150 && hi_f >= t - kEpsilon) ? 1 : 0;
}

// Rounds towards minus infinity, so texel -0.5 falls in cell -1 and not in cell 0. Saturation
// keeps huge coordinates convertible until the cell cap rejects them.
int64_t cell_floor(double v, uint32_t cell) { return saturating_cast<int64_t>(std::floor(v / double(cell))); }

}  // namespace

// Returns nothing for objects that must not be split: anything but a plain static mesh, materials
// with neither cutoff nor stochastic opacity, and special shading such as water or emission.
std::optional<AlphaCutout> alpha_cutout_of_material(const Object& o) {
    const Material& m = o.material;
    if (o.primitive != PrimitiveKind::Mesh || o.animation || o.collision_only || o.decal) return std::nullopt;
    if (!(m.alpha_cutoff > 0.0f) && !m.stochastic_opacity) return std::nullopt;
    if (m.uv_mode != UvMode::Auto || m.water || m.thin_glass || m.emission > 0.0f || m.emissive_texture)
        return std::nullopt;
    if (!m.double_sided && m.back_face_culling != BackFaceCulling::Camera) return std::nullopt;
    if (!m.base_color_texture || !o.mesh) return std::nullopt;
    AlphaCutout cutout;
    cutout.mesh_key = mesh_cache_key(o);
    cutout.part = o.mesh->part;
    cutout.texture = *m.base_color_texture;
    cutout.opacity = m.opacity;
    // One number carries both the mode and the cutoff. The shift by -1 keeps a stochastic cutoff
    // of 0 distinguishable, because it becomes -1 and not 0.
    cutout.cutoff = m.stochastic_opacity ? -1.0f - m.alpha_cutoff : m.alpha_cutoff;
    cutout.scale = m.texture_scale;
    cutout.packed_uv_offset = pack_uv_offset(m.texture_offset);
    cutout.shadow_proxy = m.shadow_proxy ? 1 : 0;
    // The offsets are unpacked from the 16-bit halves rather than taken from the material, so the
    // cells are placed with the same quantised offset that the packed word holds.
    cutout.offset_u = float(cutout.packed_uv_offset & 0xFFFF) / 65535.0f;
    cutout.offset_v = float(cutout.packed_uv_offset >> 16) / 65535.0f;
    return cutout;
}

// Floats are compared by bit pattern, which gives a strict order even for NaN and separates 0 from
// -0. The unpacked offsets are left out because packed_uv_offset already determines them.
bool AlphaCutoutLess::operator()(const AlphaCutout& a, const AlphaCutout& b) const {
    const auto fields = [](const AlphaCutout& c) { return std::tie(c.mesh_key, c.part, c.texture); };
    const auto bits = [](const AlphaCutout& c) {
        return std::array<uint32_t, 5>{std::bit_cast<uint32_t>(c.opacity), std::bit_cast<uint32_t>(c.cutoff),
                                       std::bit_cast<uint32_t>(c.scale), c.packed_uv_offset, c.shadow_proxy};
    };
    if (fields(a) != fields(b)) return fields(a) < fields(b);
    return bits(a) < bits(b);
}

CutoutGroup cutout_group(const AlphaCutout& c) {
    return {c.offset_u, c.offset_v, c.opacity, c.cutoff, c.scale};
}

// Requires a non-zero cell that divides the grid side, which split_level checks. The minimum and
// maximum hold raw texel alpha, whereas coverage already includes opacity and the cutoff test.
AlphaCellGrid build_alpha_cell_grid(const AlphaGrid& grid, uint32_t cell, bool with_coverage, float opacity,
                                    float cutoff) {
    AlphaCellGrid cells;
    const int64_t n = grid.side;
    const uint32_t l = grid.side / cell;
    cells.cell = cell;
    cells.cells_per_side = l;
    cells.min.assign(size_t(l) * l, std::numeric_limits<float>::infinity());
    cells.max.assign(size_t(l) * l, -std::numeric_limits<float>::infinity());
    if (with_coverage) cells.coverage.assign(size_t(l) * l, 0.0f);
    const auto alpha = [&](int64_t x, int64_t y) {
        return grid.alphas[size_t(floored_mod(y, n) * n + floored_mod(x, n))];
    };
    for (uint32_t r = 0; r < l; ++r) {
        for (uint32_t q = 0; q < l; ++q) {
            const size_t k = size_t(r) * l + q;
            // The range reaches two texels past the cell's first `cell` texels, wrapping at the
            // border. For cell 8 it reads texels 0 to 9, so linear filtering at any position from
            // 0 up to and including 8 blends only texels counted here.
            for (int64_t y = int64_t(r) * cell; y <= int64_t(r) * cell + cell + 1; ++y) {
                for (int64_t x = int64_t(q) * cell; x <= int64_t(q) * cell + cell + 1; ++x) {
                    const float a = alpha(x, y);
                    if (std::isnan(a)) continue;
                    cells.min[k] = std::min(cells.min[k], a);
                    cells.max[k] = std::max(cells.max[k], a);
                }
            }
            if (!with_coverage) continue;
            // Coverage counts the cell's own texels without the overlap, so no texel is counted in
            // two cells. With 16 of 64 texels passing the cutoff it is 0.25; in stochastic mode a
            // passing texel adds its clamped alpha instead of 1.
            double sum = 0.0;
            for (int64_t y = int64_t(r) * cell; y < int64_t(r + 1) * cell; ++y) {
                for (int64_t x = int64_t(q) * cell; x < int64_t(q + 1) * cell; ++x) {
                    const float a = alpha(x, y) * opacity;
                    if (cutoff >= 0.0f) {
                        sum += a >= cutoff ? 1.0 : 0.0;
                    } else {
                        sum += a >= -1.0f - cutoff ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
                    }
                }
            }
            cells.coverage[k] = float(sum / (double(cell) * cell));
        }
    }
    return cells;
}

// Clips against the four sides in turn, with points on the border kept. The result may be empty,
// and an empty polygon passes through the remaining sides unchanged.
std::vector<Point2> clip_polygon_to_rect(std::span<const Point2> polygon, double x0, double y0, double x1,
                                         double y1) {
    std::vector<Point2> p(polygon.begin(), polygon.end());
    p = clip_half_plane(
        p, [&](Point2 a) { return a.x >= x0; }, [&](Point2 a, Point2 b) { return lerp_at_x(a, b, x0); });
    p = clip_half_plane(
        p, [&](Point2 a) { return a.x <= x1; }, [&](Point2 a, Point2 b) { return lerp_at_x(a, b, x1); });
    p = clip_half_plane(
        p, [&](Point2 a) { return a.y >= y0; }, [&](Point2 a, Point2 b) { return lerp_at_y(a, b, y0); });
    p = clip_half_plane(
        p, [&](Point2 a) { return a.y <= y1; }, [&](Point2 a, Point2 b) { return lerp_at_y(a, b, y1); });
    return p;
}

// Runs in one of two modes: with `statistics` it only records coverage and world area pairs,
// otherwise `split` must be set and the sub-triangles are emitted. Both modes walk the same cells
// with the same arithmetic, which the proxy's equality test relies on.
void split_triangle_cells(uint32_t index, const TriangleRecord& tri, uint32_t side,
                          const AlphaCellGrid& cells, const CutoutGroup& group, CellStatistics* statistics,
                          const CellSplitOutput* split) {
    TriangleCells t;
    t.index = index;
    t.cell = cells.cell;
    for (int k = 0; k < 3; ++k) {
        const Vec2 uv = tri.uv(k);
        // The half-texel shift puts texel centres on whole numbers. With side 256, scale 1 and no
        // offset, a u of 0.25 becomes 63.5. Coordinates are not wrapped here, so a triangle may
        // span several repeats.
        t.p[k] = {(double(uv.x) * group.scale + group.offset_u) * side - 0.5,
                  (double(uv.y) * group.scale + group.offset_v) * side - 0.5};
    }
    t.d = cross2(t.p[1] - t.p[0], t.p[2] - t.p[0]);
    const double min_x = std::min({t.p[0].x, t.p[1].x, t.p[2].x}),
                 max_x = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
    const double min_y = std::min({t.p[0].y, t.p[1].y, t.p[2].y}),
                 max_y = std::max({t.p[0].y, t.p[1].y, t.p[2].y});
    t.q0 = cell_floor(min_x, t.cell);
    t.o0 = cell_floor(min_y, t.cell);
    // In double: saturated bounds must not overflow before the cell cap is checked.
    const double columns = double(cell_floor(max_x, t.cell)) - double(t.q0) + 1.0;
    const double rows = double(cell_floor(max_y, t.cell)) - double(t.o0) + 1.0;
    const double cell_count = columns * rows;

    const Vec3 a = tri.a.xyz(), b = tri.b.xyz(), c = tri.c.xyz();
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double world_area = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);

    const double alpha_max = double(std::max({tri.ca.w, tri.cb.w, tri.cc.w})) * group.opacity;
    const double alpha_min = double(std::min({tri.ca.w, tri.cb.w, tri.cc.w})) * group.opacity;
    // Opacity is missing here on purpose: the grid's coverage was built with it, and multiplying
    // again would apply it twice.
    const double alpha_mean = (double(tri.ca.w) + tri.cb.w + tri.cc.w) / 3.0;

    // Triangles that cannot be cut reliably stay whole: non-finite or negative alpha, no area in
    // texture space, or too many cells. The negated comparison also catches a NaN count. The proxy
    // keeps them whole too, so the statistics count them as fully covered.
    if (!std::isfinite(alpha_max) || alpha_min < 0.0 || std::fabs(t.d) <= 1e-9 || !std::isfinite(t.d) ||
        !(cell_count <= double(kMaxCellsPerTriangle)) || columns < 1.0 || rows < 1.0) {
        if (statistics) {
            statistics->pairs.emplace_back(1.0, world_area);
        } else {
            split->lists->tested.push_back(whole_triangle(index));
            if (split->proxy_wanted) split->lists->proxy.push_back(whole_triangle(index));
        }
        return;
    }

    t.width = int64_t(columns);
    t.height = int64_t(rows);
    const bool proxy = split && split->proxy_wanted;
    std::vector<uint8_t> classes(size_t(cell_count), kUntouched);
    std::vector<uint8_t> proxy_classes(proxy ? classes.size() : 0, kUntouched);
    const int64_t l = cells.cells_per_side;
    const double cell = t.cell;
    for (int64_t row = 0; row < t.height; ++row) {
        for (int64_t col = 0; col < t.width; ++col) {
            const int64_t q = t.q0 + col, o = t.o0 + row;
            const auto clipped = clip_polygon_to_rect(t.p, double(q) * cell, double(o) * cell,
                                                      double(q + 1) * cell, double(o + 1) * cell);
            const double area = polygon_area(clipped);
            // Slivers below a millionth of a cell stay untouched, so rounding at a cell border
            // cannot make a triangle count as mixed.
            if (area <= 1e-6 * cell * cell) continue;
            // Wrapped lookup into the grid: with 32 cells per side, column -1 reads column 31.
            const size_t k = size_t(floored_mod(q, l) + l * floored_mod(o, l));
            const double covered = (cells.coverage.empty() ? 0.0 : double(cells.coverage[k])) * alpha_mean;
            if (statistics) {
                // The piece's share of the triangle's texel area is applied to its world area, so
                // a quarter of the triangle in texture space counts as a quarter of its surface.
                statistics->pairs.emplace_back(covered, area * world_area / (std::fabs(t.d) * 0.5));
                continue;
            }
            const size_t i = size_t(row * t.width + col);
            // Pairing the lowest texel with the lowest vertex alpha, and highest with highest,
            // spans every product possible within the cell for non-negative texels.
            classes[i] =
                cell_class(double(cells.min[k]) * alpha_min, double(cells.max[k]) * alpha_max, group.cutoff);
            if (proxy) {
                uint8_t kept = 0;
                // Cells above the threshold are kept entirely; those exactly at it are kept by the
                // coin with the computed probability, so the kept area approaches the target
                // instead of jumping by a whole group.
                if (covered > split->proxy_threshold) {
                    kept = 2;
                } else if (covered == split->proxy_threshold && split->proxy_probability > 0.0 &&
                           covered > 0.0) {
                    kept = split->proxy_probability > cell_coin(q, o) ? 2 : 0;
                }
                proxy_classes[i] = kept;
            }
        }
    }
    if (statistics) return;
    // The null entry for class 0 is what removes fully transparent cells from the output.
    std::vector<SubTriangle>* const class_lists[3] = {nullptr, &split->lists->tested, &split->lists->opaque};
    emit_cell_rectangles(t, classes, class_lists);
    if (proxy) {
        std::vector<SubTriangle>* const proxy_lists[3] = {nullptr, nullptr, &split->lists->proxy};
        emit_cell_rectangles(t, proxy_classes, proxy_lists);
    }
}

// Finds the coverage above which whole cells add up to the surface's total covered area. For
// (0.75, area 2) and (0.5, area 2) the target is 2.5: the first group supplies 2, so the second is
// kept with probability 0.25.
std::pair<double, double> proxy_threshold(std::vector<std::pair<double, double>> pairs) {
    double target = 0.0;
    for (const auto& [coverage, area] : pairs) target += coverage * area;
    // Maps a double's bits to an integer that sorts in numeric order, negatives inverted and
    // positives moved above them. Sorting thus has a consistent order even if a NaN occurs.
    const auto key = [](double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        return (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
    };
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const auto& a, const auto& b) { return key(a.first) > key(b.first); });
    double before = 0.0;
    for (size_t i = 0; i < pairs.size();) {
        const double coverage = pairs[i].first;
        // Once only uncovered cells remain, a threshold of 0 keeps every cell with any coverage
        // and none without.
        if (!(coverage > 0.0)) return {0.0, 0.0};
        double group_area = 0.0;
        size_t j = i;
        for (; j < pairs.size() && key(pairs[j].first) == key(coverage); ++j) group_area += pairs[j].second;
        if (target <= before + group_area) {
            const double probability =
                group_area > 0.0 ? std::clamp((target - before) / group_area, 0.0, 1.0) : 0.0;
            return {coverage, probability};
        }
        before += group_area;
        i = j;
    }
    // Reached when there are no pairs, or when the target exceeds the area of all covered cells.
    return {0.0, 0.0};
}

// Presence is reported apart from the parsed number, because split_record_budget only asks whether
// the switch is set while split_level needs its value.
AlphaCellSwitch alpha_cell_switch(const render::Environment& env) {
    const std::optional<std::string> value = env("ZEREL_ALPHA_CELL");
    return {value.has_value(), render::parse_u32_switch(value)};
}

// Returns the number of records a split may use. For a storage limit of 15360 and a list of 20,
// there are 70 slots; one goes to the header, and the remaining 49 hold 294 records at six each.
// The comparison before the subtraction prevents unsigned wrap-around when the list is already
// full.
uint64_t split_record_budget(uint64_t storage_limit, uint64_t max_primitives, uint64_t list_length,
                             uint64_t triangles, bool cell_switch_set) {
    const uint64_t slots = storage_limit / 1536 * 7;
    uint64_t budget =
        std::min(max_primitives / 6, (slots > list_length + 1 ? slots - list_length - 1 : 0) * 6);
    if (!cell_switch_set) budget = std::min(budget, triangles * 512 + 16384);
    return budget;
}

// Tries cells from fine to coarse and returns the first split within the budget. Nothing is
// returned if no size fits or if splitting would change nothing.
std::optional<SplitMesh> split_level(std::span<const TriangleRecord> triangles, const AlphaGrid& grid,
                                     const CutoutGroup& group, uint64_t record_budget, bool proxy_wanted,
                                     const AlphaCellSwitch& cell_switch) {
    std::vector<uint32_t> candidates(std::begin(kCandidateCells), std::end(kCandidateCells));
    if (cell_switch.value) candidates = {*cell_switch.value};
    for (uint32_t cell : candidates) {
        // Cells must tile the texture evenly, or wrapped lookups would not line up with its
        // repeats. The zero test comes first because it guards the modulo.
        if (cell == 0 || grid.side % cell != 0) continue;
        const AlphaCellGrid cells =
            build_alpha_cell_grid(grid, cell, proxy_wanted, group.opacity, group.cutoff);
        CellSplitOutput output;
        output.proxy_wanted = proxy_wanted;
        if (proxy_wanted) {
            // The threshold depends on every triangle of the level, so this pass has to finish
            // before the first one is split.
            CellStatistics statistics;
            for (uint32_t j = 0; j < triangles.size(); ++j)
                split_triangle_cells(j, triangles[j], grid.side, cells, group, &statistics, nullptr);
            std::tie(output.proxy_threshold, output.proxy_probability) =
                proxy_threshold(std::move(statistics.pairs));
        }
        SplitMesh mesh;
        mesh.cell = cell;
        output.lists = &mesh;
        bool abandoned = false;
        for (uint32_t j = 0; j < triangles.size() && !abandoned; ++j) {
            split_triangle_cells(j, triangles[j], grid.side, cells, group, nullptr, &output);
            // Checked after each triangle, so an oversized attempt stops early; its partial lists
            // are discarded and the next cell size starts afresh.
            abandoned = record_budget < mesh.tested.size() + mesh.opaque.size() + mesh.proxy.size();
        }
        if (abandoned) continue;
        const bool all_whole = mesh.tested.size() == triangles.size() &&
                               std::all_of(mesh.tested.begin(), mesh.tested.end(),
                                           [](const SubTriangle& s) { return s.is_whole(); });
        // If every triangle is still whole and tested, the split gains nothing and the search ends
        // without trying coarser cells. Dropped triangles make the tested list shorter, so such a
        // split is still returned.
        if (!proxy_wanted && mesh.opaque.empty() && all_whole) return std::nullopt;
        return mesh;
    }
    return std::nullopt;
}

namespace {

// Packs six records of two Vec4 each into one TriangleRecord. `filled` carries over between calls
// so that consecutive lists share slots; while it is not a multiple of six, the list's last
// element must be the slot being filled.
void append_records(std::vector<TriangleRecord>& list, std::span<const SubTriangle> records,
                    uint32_t first_triangle, size_t& filled) {
    for (const SubTriangle& s : records) {
        if (filled % 6 == 0) list.emplace_back();
        const size_t k = filled % 6;
        // The triangle index is stored by its bits, not converted, since a float cannot represent
        // every large integer exactly.
        const Vec4 rows[2] = {{std::bit_cast<float>(first_triangle + s.source), s.b0, s.c0, s.b1},
                              {s.c1, s.b2, s.c2, 0.0f}};
        std::memcpy(reinterpret_cast<unsigned char*>(&list.back()) + 2 * k * sizeof(Vec4), rows,
                    sizeof(rows));
        ++filled;
    }
}

}  // namespace

// Appends a header slot and then the tested records directly followed by the opaque ones; a proxy
// gets its own header and records after them. With 8 tested and 3 opaque records, the 11 records
// take two slots.
SplitPlacement write_split(std::vector<TriangleRecord>& list, const SplitMesh& split, uint32_t first_triangle,
                           uint32_t first_node, bool proxy_wanted, bool shadow_proxy) {
    const uint32_t n1 = uint32_t(split.tested.size()), n2 = uint32_t(split.opaque.size());
    // Kept as an index because the list may reallocate as it grows, which would invalidate a
    // reference to the header.
    const size_t header = list.size();
    list.emplace_back();
    list[header].a.x = std::bit_cast<float>(n1 > 0 ? n2 : 0u);
    size_t filled = 0;
    append_records(list, split.tested, first_triangle, filled);
    append_records(list, split.opaque, first_triangle, filled);

    SplitPlacement placement;
    placement.first_node = first_node;
    placement.first_record_slot = uint32_t(header + 1);
    placement.record_count = n1 + n2;
    // Without tested records both top bits are set and no count is stored. Otherwise only bit 30
    // is set, with the opaque count below it: 10 tested and 4 opaque give 0x40000004.
    placement.flag_word = n1 == 0 ? 0xC0000000u : (0x40000000u | n2);
    placement.test_geometry_count = n1 > 0 ? n1 : n2;
    if (proxy_wanted && !split.proxy.empty()) {
        const size_t proxy_header = list.size();
        list.emplace_back();
        // A fresh counter makes the proxy start in a new slot rather than in the remainder of the
        // last one.
        size_t proxy_filled = 0;
        append_records(list, split.proxy, first_triangle, proxy_filled);
        list[header].a.y = std::bit_cast<float>(uint32_t(proxy_header + 1));
        placement.proxy_present = 1;
        placement.proxy_node = first_node;
        placement.proxy_first_slot = uint32_t(proxy_header + 1);
        // Bits 62 and 63 are set, bit 61 holds the shadow flag and the rest the record count, so
        // five records with the flag give 0xE000000000000005.
        placement.proxy_word =
            (uint64_t(3) << 62) | (uint64_t(shadow_proxy ? 1 : 0) << 61) | split.proxy.size();
    }
    return placement;
}

std::string alpha_split_log_line(const AlphaCutout& cutout, size_t level, size_t triangles,
                                 const SplitMesh& split, const SplitPlacement& placement) {
    // Masking the low 61 bits strips the flags and leaves the proxy's record count.
    const std::string proxy =
        placement.proxy_present ? fmt::format(", proxy {}", placement.proxy_word & ((uint64_t(1) << 61) - 1))
                                : "";
    return fmt::format(
        "ZEREL alpha cores: {} part {} level {} ({}): {} triangles -> {} coverage-tested + {} opaque{}, {} "
        "texel cells",
        cutout.mesh_key, cutout.part, level, cutout.texture, triangles, split.tested.size(),
        split.opaque.size(), proxy, split.cell);
}

}  // namespace zerel
