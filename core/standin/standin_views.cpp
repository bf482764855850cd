// Rendering the source and the stand-in from 64 directions and comparing
// their coverage and colour.
#include "core/standin/standin_views.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/standin/standin_workers.h"

namespace zerel {

namespace {

// Casting a float outside the range of uint32_t is undefined, so both ends are settled before the
// cast. The negated comparison sends NaN to 0 along with zero and negatives, 2^32 and above gives
// the maximum, and 5.9 truncates to 5.
uint32_t to_u32_saturating(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// The error search over block sizes 1, 2, 3, 4, 6, 8, 12, ...
uint32_t settled_block_size(const std::vector<StandInView>& views, uint32_t side) {
    uint32_t k = 1;
    std::vector<float> values;
    for (;;) {
        values.clear();
        for (const StandInView& view : views) {
            for (uint32_t by = 0; by < side; by += k) {
                for (uint32_t bx = 0; bx < side; bx += k) {
                    // Blocks at the right and bottom edges are clipped to the image: with side 10
                    // and k 4 the last block in a row is 2 pixels wide.
                    const uint32_t y_end = std::min(side, by + k);
                    const uint32_t x_end = std::min(side, bx + k);
                    uint32_t source_sum = 0;
                    uint32_t standin_sum = 0;
                    for (uint32_t y = by; y < y_end; ++y) {
                        const size_t row = static_cast<size_t>(y) * side;
                        for (uint32_t x = bx; x < x_end; ++x) {
                            source_sum += view.source[row + x];
                            standin_sum += view.standin[row + x];
                        }
                    }
                    // Blocks empty in both images are left out, since background would pull the
                    // mean and the percentile towards zero.
                    if (source_sum == 0 && standin_sum == 0) continue;
                    // The larger count comes first because unsigned subtraction would wrap. Only
                    // counts are compared, so pixels that moved within a block still agree; counts
                    // 3 and 1 in a 2 x 2 block give 2 / 4 = 0.5.
                    const uint32_t difference =
                        source_sum > standin_sum ? source_sum - standin_sum : standin_sum - source_sum;
                    const uint32_t pixels = (y_end - by) * (x_end - bx);
                    values.push_back(static_cast<float>(difference) / static_cast<float>(pixels));
                }
            }
        }
        const size_t n = values.size();
        // No values means nothing was covered in any view, and returning here also keeps n - 1 and
        // the division below valid. Once k reaches the side, one block spans the whole image and
        // the search has to end.
        if (n == 0 || k >= side) return k;
        float sum = 0.0f;
        for (float value : values) sum += value;
        const float mean = sum / static_cast<float>(n);
        std::sort(values.begin(), values.end());
        // With n = 40 the index is 38, the second largest value.
        const float p95 = values[std::min(n - 1, 95 * n / 100)];
        if (mean <= 0.2f && p95 <= 0.8f) return k;
        // A power of two grows by 3/2 and the sizes between by 4/3, so both divisions are exact: 4
        // gives 6, then 6 gives 8.
        if (k < 2) {
            k = 2;
        } else if ((k & (k - 1)) == 0) {
            k = 3 * k / 2;
        } else {
            k = 4 * k / 3;
        }
    }
}

}  // namespace

std::array<Vec3, kStandInViewCount> standin_view_directions() {
    constexpr float kElevations[4] = {0.0f, 15.0f, 30.0f, 60.0f};
    const float pi = std::numbers::pi_v<float>;
    std::array<Vec3, kStandInViewCount> directions;
    for (int e = 0; e < 4; ++e) {
        const float elevation = kElevations[e] * pi / 180.0f;
        for (int k = 0; k < 16; ++k) {
            // The quarter step puts the azimuths at 5.625 degrees plus multiples of 22.5, so no
            // view looks straight along a horizontal axis.
            const float a = (static_cast<float>(k) + 0.25f) / 16.0f * 2.0f * pi;
            directions[e * 16 + k] = {std::cos(a) * std::cos(elevation), -std::sin(elevation),
                                      std::sin(a) * std::cos(elevation)};
        }
    }
    return directions;
}

// The projection is parallel: every ray of a view shares the direction v and only its origin moves
// across the image plane, so a pixel covers the same world size at any depth.
std::vector<StandInView> render_standin_views(std::span<const Vec3> directions,
                                              const StandInTriangleTree& source,
                                              const StandInTriangleTree& standin, uint32_t side, float t,
                                              float r, Vec3 centre) {
    std::vector<StandInView> views;
    views.reserve(directions.size());
    const size_t pixels = static_cast<size_t>(side) * side;
    for (const Vec3 v : directions) {
        StandInView view;
        view.source.assign(pixels, 0);
        view.standin.assign(pixels, 0);
        // This vector is horizontal and perpendicular to v. It vanishes when v points straight up
        // or down, where the x axis serves as right instead.
        const Vec3 flat{v.z, 0.0f, -v.x};
        const float flat_length = length(flat);
        Vec3 right{1, 0, 0};
        if (std::isfinite(1.0f / flat_length) && flat_length > 0.0f) right = flat / flat_length;
        const Vec3 up = cross(v, right);
        // Rays start 1 + r before the centre and end 1 + r behind it, leaving one unit of margin
        // on both sides of the sphere.
        const float tmax = 2.0f * r + 2.0f;
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                // Samples lie at pixel centres, with row 0 at the top: for r = 2 and t = 1, sx
                // runs from -1.5 to 1.5 while sy runs from 1.5 to -1.5.
                const float sx = (static_cast<float>(x) + 0.5f) * t - r;
                const float sy = r - (static_cast<float>(y) + 0.5f) * t;
                const Vec3 origin = centre + right * sx + up * sy - v * (1.0f + r);
                const size_t pixel = static_cast<size_t>(y) * side + x;
                const RayHit a = cast_standin_ray(source, origin, v, tmax);
                if (a.hit) {
                    const Vec3 albedo = shade_standin_hit(source, a.triangle, a.b1, a.b2, v).albedo;
                    view.source[pixel] = 1;
                    view.source_coverage += 1.0;
                    view.source_albedo[0] += albedo.x;
                    view.source_albedo[1] += albedo.y;
                    view.source_albedo[2] += albedo.z;
                }
                // The second tree gets the very same ray, so equal pixel indices in the two masks
                // can be compared directly.
                const RayHit b = cast_standin_ray(standin, origin, v, tmax);
                if (b.hit) {
                    const Vec3 albedo = shade_standin_hit(standin, b.triangle, b.b1, b.b2, v).albedo;
                    view.standin[pixel] = 1;
                    view.standin_coverage += 1.0;
                    view.standin_albedo[0] += albedo.x;
                    view.standin_albedo[1] += albedo.y;
                    view.standin_albedo[2] += albedo.z;
                }
            }
        }
        views.push_back(std::move(view));
    }
    return views;
}

Result<StandInComparison> sample_standin_views(std::span<const MeshVertex> source_vertices,
                                               const StandInTriangleTree& source,
                                               const StandInTriangleTree& standin, float texel_size,
                                               unsigned workers) {
    // The box starts inverted, so the first point replaces both corners.
    Vec3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::infinity()};
    Vec3 hi = -lo;
    for (const MeshVertex& vertex : source_vertices) {
        lo = component_min(lo, to_vec3(vertex.position));
        hi = component_max(hi, to_vec3(vertex.position));
    }
    if (!standin.nodes.empty()) {
        lo = component_min(lo, standin.nodes[0].min);
        hi = component_max(hi, standin.nodes[0].max);
    }
    const Vec3 centre = (lo + hi) / 2.0f;
    // Half the box diagonal encloses the box from every direction, and the small addition keeps r
    // above zero when all points coincide.
    const float r = length(hi - lo) / 2.0f + 0.0001f;
    // The pixel size has a lower bound that holds the side to about 256: with r = 4 the bound is
    // 0.03125, so a texel size of 0.01 gives 256 pixels and one of 0.5 gives 16.
    const float floor_size = 2.0f * r / 256.0f;
    const float t = std::isnan(floor_size) ? texel_size : std::max(texel_size, floor_size);
    const uint32_t side = to_u32_saturating(std::ceil(2.0f * r / t));

    const std::array<Vec3, kStandInViewCount> directions = standin_view_directions();
    const unsigned worker_count = workers == 0 ? standin_worker_limit() : std::clamp(workers, 1u, 8u);
    // One view per task: views differ in cost, and each lands at its own index.
    std::vector<StandInView> views(kStandInViewCount);
    // The vector already has its full size, so each task writes only its own element and needs no
    // lock.
    ZEREL_TRY(run_standin_tasks("zerel-standin-view", worker_count, kStandInViewCount, [&](size_t i) {
        views[i] = std::move(
            render_standin_views(std::span(directions).subspan(i, 1), source, standin, side, t, r, centre)
                .front());
    }));

    // Totals in direction order, whatever the number of workers.
    double source_total = 0;
    double standin_total = 0;
    std::array<double, 3> source_albedo{0, 0, 0};
    std::array<double, 3> standin_albedo{0, 0, 0};
    // Floating-point sums depend on the order of addition, so adding per-view totals in a fixed
    // order keeps the result identical between runs.
    for (const StandInView& view : views) {
        source_total += view.source_coverage;
        standin_total += view.standin_coverage;
        for (int c = 0; c < 3; ++c) {
            source_albedo[c] += view.source_albedo[c];
            standin_albedo[c] += view.standin_albedo[c];
        }
    }
    // The leading cast makes the whole product a double, so side * side cannot wrap in 32 bits.
    const double pixel_total = static_cast<double>(side) * side * static_cast<double>(views.size());
    StandInComparison comparison;
    comparison.source_coverage = static_cast<float>(source_total / pixel_total);
    comparison.standin_coverage = static_cast<float>(standin_total / pixel_total);
    // These are ratios of sums over hit pixels, not of average colours, so coverage counts too:
    // equal colour on half as many pixels gives 0.5. The lower bound avoids dividing by zero for a
    // channel without source colour.
    comparison.colour_ratio = {static_cast<float>(standin_albedo[0] / std::max(source_albedo[0], 1e-9)),
                               static_cast<float>(standin_albedo[1] / std::max(source_albedo[1], 1e-9)),
                               static_cast<float>(standin_albedo[2] / std::max(source_albedo[2], 1e-9))};
    // The block size is in pixels, and t turns it into world units: 3 pixels of 0.03125 give
    // 0.09375.
    comparison.error = static_cast<float>(settled_block_size(views, side)) * t;
    return comparison;
}

}  // namespace zerel
