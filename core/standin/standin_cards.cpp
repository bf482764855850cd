// Surface point sampling and card fitting.
#include "core/standin/standin_cards.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/standin/standin_workers.h"

namespace zerel {

namespace {

// Walks the triangles of a tree at a regular step, keeps the points whose alpha passes the cutoff,
// and fits planar cards or a shell to them. surface_sample_step supplies the step,
// surface_point_box turns the cloud into a box, and both go into fit_planar_cards or fit_shell.
// The points are not kept, so a pass that needs them walks the surface again through
// surface_point_runs. There the runs of triangles fill separate states, which the caller then
// merges. A box and a fit belong together only when they come from the same tree and step.
constexpr uint32_t kMaxSubdivision = 256;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Number of steps along the longest edge, kept within 1..256. An edge of 1.0 at step 0.3 gives
// ceil(3.33) = 4. The comparisons come before the cast because converting a float that is NaN or
// out of range to an integer is undefined: a huge or infinite quotient gives 256, and NaN fails
// both tests and gives 1.
uint32_t subdivision(float longest_edge, float step) {
    const float q = std::ceil(longest_edge / step);
    if (q >= static_cast<float>(kMaxSubdivision)) return kMaxSubdivision;
    if (q > 1.0f) return static_cast<uint32_t>(q);
    return 1;
}

// The minimum and maximum of the values seen, NaN ignored.
struct Extremes {
    // Inverted start values let the first number seen replace both. With nothing seen, hi - lo is
    // minus infinity, which the size comparison in surface_sample_step passes over.
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    void add(float v) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // As if the values `later` saw had come after these: the first of equal
    // extremes stays.
    void merge(const Extremes& later) {
        if (later.lo < lo) lo = later.lo;
        if (later.hi > hi) hi = later.hi;
    }
};

}  // namespace

// A 4 x 2 x 1 box gives 4 / 200 = 0.02. The floor keeps the step above zero for empty or
// single-point input, since subdivision divides by it.
float surface_sample_step(std::span<const MeshVertex> vertices) {
    Extremes axes[3];
    for (const MeshVertex& v : vertices) {
        for (int a = 0; a < 3; ++a) axes[a].add(v.position[a]);
    }
    float largest = 0.0f;
    for (const Extremes& e : axes) {
        const float edge = e.hi - e.lo;
        if (edge > largest) largest = edge;
    }
    return std::max(largest, 0.000001f) / 200.0f;
}

namespace {

// Calls `visit` with every point of triangles [first, end) of the tree's
// surface whose alpha passes the tree's cutoff, at the sampling step `step`.
template <typename Visit>
void visit_surface_points(const StandInTriangleTree& tree, float step, size_t first, size_t end,
                          Visit&& visit) {
    // Barycentric grid over each triangle: n steps give (n + 1)(n + 2) / 2 candidates, so n = 1
    // gives 3. Alpha is interpolated and tested before a point is formed, so cut-out areas add
    // nothing to the cloud.
    const StandInMaterial& material = tree.material;
    for (size_t number = first; number < end; ++number) {
        const StandInTriangle& t = tree.triangles[number];
        const Vec3 p0 = to_vec3(t.corners[0].position);
        const Vec3 e1 = to_vec3(t.corners[1].position) - p0;
        const Vec3 e2 = to_vec3(t.corners[2].position) - p0;
        float longest = 0.0f;
        for (const float edge : {length(e1), length(e2),
                                 length(to_vec3(t.corners[2].position) - to_vec3(t.corners[1].position))}) {
            if (edge > longest) longest = edge;
        }
        const uint32_t n = subdivision(longest, step);
        const auto steps = static_cast<float>(n + 1);
        for (uint32_t l = 0; l <= n; ++l) {
            // The offset of a third keeps samples strictly inside the triangle. At l + m = n the
            // remaining weight c is still (1/3) / (n + 1), so no sample falls on an edge or a
            // corner. With n = 1, a is 1/6 or 2/3.
            const float a = (static_cast<float>(l) + 1.0f / 3.0f) / steps;
            for (uint32_t m = 0; m <= n - l; ++m) {
                const float b = (static_cast<float>(m) + 1.0f / 3.0f) / steps;
                const float c = 1.0f - a - b;
                const float u = c * t.corners[0].uv[0] + a * t.corners[1].uv[0] + b * t.corners[2].uv[0];
                const float v = c * t.corners[0].uv[1] + a * t.corners[1].uv[1] + b * t.corners[2].uv[1];
                const float texel_alpha =
                    sample_texture_alpha(material.albedo, u * material.uv_scale + material.uv_offset[0],
                                         v * material.uv_scale + material.uv_offset[1]);
                const float alpha =
                    (c * t.corners[0].color[3] + a * t.corners[1].color[3] + b * t.corners[2].color[3]) *
                    texel_alpha * material.opacity;
                // Written as a negated test so that a NaN alpha is dropped too; `alpha < cutoff`
                // would let it through.
                if (!(alpha >= tree.cutoff)) continue;
                visit(p0 + e1 * a + e2 * b);
            }
        }
    }
}

// One state per worker, each a copy of `initial` that has seen the points of
// its run of triangles; in run order.
template <typename State, typename Visit>
Result<std::vector<State>> surface_point_runs(const StandInTriangleTree& tree, float step, unsigned workers,
                                              const State& initial, Visit visit) {
    // Rounds the run length up: 10 triangles for 4 workers give runs of 3, 3, 3 and 1, while 5
    // triangles give only three runs. An empty tree still gets one run, so callers receive at
    // least one state, equal to `initial`.
    const size_t count = tree.triangles.size();
    const size_t run = std::max<size_t>(1, (count + workers - 1) / std::max(workers, 1u));
    const size_t runs = std::max<size_t>(1, (count + run - 1) / run);
    std::vector<State> states(runs, initial);
    ZEREL_TRY(run_standin_workers("zerel-standin-points", runs, [&](size_t i) {
        // Each run writes only its own element of a vector that is already at full size, so no
        // lock is needed. `visit` itself is shared between runs and must change nothing but the
        // state it is handed.
        State& state = states[i];
        visit_surface_points(tree, step, i * run, std::min(count, (i + 1) * run),
                             [&](Vec3 p) { visit(state, p); });
    }));
    return states;
}

}  // namespace

// With no visible point the count is 0 and the box stays inverted (min +infinity, max -infinity).
// The fitting functions compute centres and extents from the box directly, so the count has to be
// checked before they are called.
Result<PointCloudBox> surface_point_box(const StandInTriangleTree& tree, float step, unsigned workers) {
    struct Cloud {
        std::array<Extremes, 3> axes;
        uint64_t count = 0;
    };
    const std::vector<Cloud> runs =
        ZEREL_TRY(surface_point_runs(tree, step, workers, Cloud{}, [](Cloud& cloud, Vec3 p) {
            for (int a = 0; a < 3; ++a) cloud.axes[a].add(p[a]);
            ++cloud.count;
        }));
    Cloud all;
    for (const Cloud& run : runs) {
        for (int a = 0; a < 3; ++a) all.axes[a].merge(run.axes[a]);
        all.count += run.count;
    }
    const auto& axes = all.axes;
    return PointCloudBox{
        {axes[0].lo, axes[1].lo, axes[2].lo}, {axes[0].hi, axes[1].hi, axes[2].hi}, all.count};
}

// Planes with 3 and 1 give 2 * (3 + 1) = 8; a shell with 3 sectors and 1 band gives 2 * 3 * 2 =
// 12, the extra band being the row up to the apex. The minimums are applied here only: fit_shell
// uses its counts as given.
uint64_t standin_card_triangles(StandInKind kind, uint32_t around, uint32_t along) {
    if (kind == StandInKind::Planes) return 2 * (static_cast<uint64_t>(around) + along);
    const uint64_t sectors = std::max(around, 3u);
    const uint64_t bands = std::max(along, 1u);
    return 2 * sectors * (bands + 1);
}

Result<std::vector<StandInChart>> fit_planar_cards(const StandInTriangleTree& tree, float step,
                                                   const PointCloudBox& box, uint32_t vertical,
                                                   uint32_t horizontal, unsigned workers) {
    const float cx = (box.min.x + box.max.x) / 2.0f;
    const float cz = (box.min.z + box.max.z) / 2.0f;
    const Vec3 extent = box.max - box.min;
    // The box diagonal plus a margin, so the depth stays positive even for a single point. Extents
    // 3, 4 and 12 give 13.001.
    const float ray_depth =
        std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z) + 0.001f;

    std::vector<float> sines(vertical);
    std::vector<float> cosines(vertical);
    std::vector<Extremes> spans(vertical);
    for (uint32_t j = 0; j < vertical; ++j) {
        // Angles cover half a turn, because a card turned by a further half turn would lie in the
        // same plane. Three cards stand at 0, 60 and 120 degrees.
        const float angle = static_cast<float>(j) * std::numbers::pi_v<float> / static_cast<float>(vertical);
        sines[j] = std::sin(angle);
        cosines[j] = std::cos(angle);
    }
    // One pass measures all vertical cards together: each point is projected onto every card's
    // horizontal direction (-sin, cos), relative to the box centre. The extremes become the card's
    // side edges, so a card is only as wide as the cloud is in its direction.
    if (vertical > 0) {
        const std::vector<std::vector<Extremes>> runs =
            ZEREL_TRY(surface_point_runs(tree, step, workers, spans, [&](std::vector<Extremes>& own, Vec3 p) {
                for (uint32_t j = 0; j < vertical; ++j)
                    own[j].add(-sines[j] * (p.x - cx) + cosines[j] * (p.z - cz));
            }));
        for (const std::vector<Extremes>& run : runs) {
            for (uint32_t j = 0; j < vertical; ++j) spans[j].merge(run[j]);
        }
    }

    std::vector<StandInChart> charts;
    for (uint32_t j = 0; j < vertical; ++j) {
        const float s = sines[j];
        const float c = cosines[j];
        const float lo = spans[j].lo;
        const float hi = spans[j].hi;
        StandInChart chart;
        // Bottom row first, low edge before high edge; the shell's grid is also stored row by row
        // from the bottom.
        chart.positions = {{cx - s * lo, box.min.y, cz + c * lo},
                           {cx - s * hi, box.min.y, cz + c * hi},
                           {cx - s * lo, box.max.y, cz + c * lo},
                           {cx - s * hi, box.max.y, cz + c * hi}};
        chart.chart_kind = ChartKind::Planar;
        chart.normal_or_axis = {c, 0.0f, s};
        chart.ray_depth = ray_depth;
        chart.width = hi - lo;
        chart.height = extent.y;
        charts.push_back(std::move(chart));
    }
    for (uint32_t l = 0; l < horizontal; ++l) {
        // Slices sit in the middle of equal layers: two slices in a height of 4 lie at 1 and 3,
        // and a single slice lies at half height. They span the whole box footprint, so no further
        // pass over the points is needed.
        const float y =
            box.min.y + extent.y * (static_cast<float>(l) + 0.5f) / static_cast<float>(horizontal);
        StandInChart chart;
        chart.positions = {{box.min.x, y, box.max.z},
                           {box.max.x, y, box.max.z},
                           {box.min.x, y, box.min.z},
                           {box.max.x, y, box.min.z}};
        chart.chart_kind = ChartKind::Planar;
        chart.normal_or_axis = {0.0f, 1.0f, 0.0f};
        chart.ray_depth = ray_depth;
        chart.width = extent.x;
        chart.height = extent.z;
        charts.push_back(std::move(chart));
    }
    return charts;
}

Result<StandInChart> fit_shell(const StandInTriangleTree& tree, float step, const PointCloudBox& box,
                               uint32_t sectors, uint32_t bands, unsigned workers) {
    const uint32_t s_count = sectors;
    const uint32_t b_count = bands;
    const float cx = (box.min.x + box.max.x) / 2.0f;
    const float cz = (box.min.z + box.max.z) / 2.0f;
    const Vec3 extent = box.max - box.min;
    // Used as a divisor below, so a flat cloud must not make it zero.
    const float h_span = std::max(extent.y, 0.000001f);
    // Smallest radius of any ring corner, so sectors and rows that no point reaches do not
    // collapse onto the axis.
    const float start = 0.02f * std::max({extent.x, extent.y, extent.z});
    // Needs at least three sectors: with two the cosine is about zero and with one it is negative,
    // which would spoil the division in `widen`.
    const float half_sector_cos = std::cos(std::numbers::pi_v<float> / static_cast<float>(s_count));

    std::vector<float> sector_cos(s_count);
    std::vector<float> sector_sin(s_count);
    for (uint32_t s = 0; s < s_count; ++s) {
        const float angle = kTwoPi * static_cast<float>(s) / static_cast<float>(s_count);
        sector_cos[s] = std::cos(angle);
        sector_sin[s] = std::sin(angle);
    }
    // radius[k * S + s]: row k (0..=B) of sector s.
    std::vector<float> radius(static_cast<size_t>(b_count + 1) * s_count, start);
    const auto widen = [&](std::vector<float>& own, Vec3 p) {
        const float u = p.x - cx;
        const float w = p.z - cz;
        float phi = std::fmod(std::atan2(w, u), kTwoPi);
        // atan2 gives negative angles for half of the circle; this moves them into 0..2 pi before
        // they become a sector position.
        if (phi < 0.0f) phi += kTwoPi;
        const float a = phi / kTwoPi * static_cast<float>(s_count);
        const float h = std::clamp((p.y - box.min.y) / h_span * static_cast<float>(b_count), 0.0f,
                                   static_cast<float>(b_count));
        // std::clamp passes NaN through, and the casts below are undefined for it.
        if (!std::isfinite(a) || std::isnan(h)) return;
        // The two sectors on either side of the point. With 4 sectors, 350 degrees gives 3.89 and
        // so sectors 3 and 0. The modulo closes the ring, and also covers an angle that rounds up
        // to a full turn.
        const uint32_t s_pair[2] = {static_cast<uint32_t>(std::floor(a)) % s_count,
                                    static_cast<uint32_t>(std::ceil(a)) % s_count};
        const uint32_t k_pair[2] = {std::min(b_count, static_cast<uint32_t>(std::floor(h))),
                                    std::min(b_count, static_cast<uint32_t>(std::ceil(h)))};
        float d[2];
        for (int i = 0; i < 2; ++i) {
            // Distance along the sector's direction, enlarged by the half-sector cosine. With 4
            // sectors, a point at distance 1 straight along a sector asks for 1.414, and one
            // halfway between two sectors asks for 1 from both.
            d[i] = (u * sector_cos[s_pair[i]] + w * sector_sin[s_pair[i]]) / half_sector_cos;
        }
        // Widens the rows below and above the point, as the quad between them depends on both. A
        // point exactly on a row names it twice, which changes nothing.
        for (uint32_t k : k_pair) {
            for (int i = 0; i < 2; ++i) {
                float& r = own[static_cast<size_t>(k) * s_count + s_pair[i]];
                if (d[i] > r) r = d[i];
            }
        }
    };
    const std::vector<std::vector<float>> runs =
        ZEREL_TRY(surface_point_runs(tree, step, workers, radius, widen));
    for (const std::vector<float>& run : runs) {
        for (size_t k = 0; k < radius.size(); ++k) {
            if (run[k] > radius[k]) radius[k] = run[k];
        }
    }

    StandInChart chart;
    for (uint32_t l = 0; l <= b_count + 1; ++l) {
        // One more vertex column than sectors: the last repeats the first position, so the seam
        // can carry two different atlas coordinates. With 3 sectors and 1 band this makes 3 rows
        // of 4 vertices.
        for (uint32_t c = 0; c <= s_count; ++c) {
            const uint32_t s = c % s_count;
            float y = 0.0f;
            float rho = 0.0f;
            if (l <= b_count) {
                y = box.min.y + h_span * static_cast<float>(l) / static_cast<float>(b_count);
                rho = radius[static_cast<size_t>(l) * s_count + s];
            } else {
                // Apex row: rho stays 0, so all its vertices meet on the axis, slightly above the
                // box. No such row exists at the bottom, which stays open.
                y = box.max.y + 0.02f * h_span;
            }
            chart.positions.push_back({cx + rho * sector_cos[s], y, cz + rho * sector_sin[s]});
        }
    }
    float radius_sum = 0.0f;
    for (float r : radius) radius_sum += r;
    chart.chart_kind = ChartKind::Shell;
    // For a shell this field holds the position of the vertical axis, not a direction as for
    // planar cards.
    chart.normal_or_axis = {cx, 0.0f, cz};
    chart.ray_depth =
        2.0f * std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z) + 0.001f;
    chart.columns = s_count;
    chart.rows = b_count + 1;
    // Circumference at the mean radius, since the rings may differ in size.
    chart.width = kTwoPi * (radius_sum / static_cast<float>(radius.size()));
    chart.height = 1.1f * h_span;
    return chart;
}

}  // namespace zerel
