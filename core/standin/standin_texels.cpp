// Sampling the atlas texels of one chart by rays into the source part.
#include "core/standin/standin_texels.h"

#include <algorithm>
#include <cmath>

namespace zerel {

namespace {

// Finds the first chart triangle whose uv triangle holds q. A chart built as
// a regular grid of quads (two triangles each, row by row) is searched only
// near the grid cell of q, in triangle order, which picks the same triangle
// as the plain search: a triangle holds q only within 1e-6 of its own cell.
class ChartTriangleFinder {
public:
    // Decides once per job whether the fast search applies. The job is held by reference, so it
    // has to outlive the finder.
    ChartTriangleFinder(const TexelJob& job) : job_(job) {
        const uint32_t c = job.chart->columns;
        const uint32_t r = job.chart->rows;
        const size_t base = job.chart_indices.empty() ? 0 : job.chart_indices[0];
        const size_t grid_vertices = static_cast<size_t>(c + 1) * (r + 1);
        // Charts with a single column use the plain search. Requiring c > 1 also keeps the
        // divisions by c below valid, and the vertex bound covers the reads of column_u_ and
        // row_v_.
        grid_ = c > 1 && job.chart_indices.size() == static_cast<size_t>(6) * c * r &&
                base + grid_vertices <= job.standin_vertices.size();
        for (size_t q = 0; grid_ && q < static_cast<size_t>(c) * r; ++q) {
            // Corner a is the quad's bottom left and d the vertex above it. With 2 columns and
            // base 10, quad 3 has a = 14 and d = 17, so its indices must be 14, 15, 18, 14, 18,
            // 17. One mismatch turns the grid search off.
            const size_t a = base + (q / c) * (c + 1) + q % c;
            const size_t d = a + c + 1;
            const size_t expected[6] = {a, a + 1, d + 1, a, d + 1, d};
            for (int k = 0; k < 6; ++k) grid_ = grid_ && job.chart_indices[q * 6 + k] == expected[k];
        }
        if (!grid_) return;
        for (uint32_t i = 0; i <= c; ++i) column_u_.push_back(job.standin_vertices[base + i].uv[0]);
        for (uint32_t i = 0; i <= r; ++i) {
            row_v_.push_back(job.standin_vertices[base + static_cast<size_t>(i) * (c + 1)].uv[1]);
        }
        // The binary searches in find need sorted lines, so a chart whose coordinates run the
        // other way falls back to the plain search.
        grid_ = std::is_sorted(column_u_.begin(), column_u_.end()) &&
                std::is_sorted(row_v_.rbegin(), row_v_.rend());
    }

    // Triangle number (into the job's indices / 3) and weights, or false.
    bool find(float qu, float qv, size_t& triangle, float& b1, float& b2) const {
        if (!grid_) {
            const size_t count = job_.chart_indices.size() / 3;
            for (size_t t = 0; t < count; ++t) {
                if (inside(t, qu, qv, b1, b2)) {
                    triangle = t;
                    return true;
                }
            }
            return false;
        }
        const uint32_t columns = job_.chart->columns;
        const uint32_t rows = job_.chart->rows;
        const auto column = static_cast<int64_t>(std::upper_bound(column_u_.begin(), column_u_.end(), qu) -
                                                 column_u_.begin()) -
                            1;
        // Rows go up while v goes down.
        const auto row =
            static_cast<int64_t>(std::upper_bound(row_v_.rbegin(), row_v_.rend(), qv) - row_v_.rbegin()) - 1;
        const int64_t row_from_bottom = static_cast<int64_t>(rows) - 1 - row;
        // One neighbour on each side covers a point that the edge tolerance places in an adjoining
        // cell. The clamps also turn positions outside the chart into a short search of the border
        // cells.
        const int64_t r0 = std::max<int64_t>(row_from_bottom - 1, 0);
        const int64_t r1 = std::min<int64_t>(row_from_bottom + 1, rows - 1);
        const int64_t c0 = std::max<int64_t>(column - 1, 0);
        const int64_t c1 = std::min<int64_t>(column + 1, columns - 1);
        for (int64_t r = r0; r <= r1; ++r) {
            for (int64_t c = c0; c <= c1; ++c) {
                const size_t quad = static_cast<size_t>(r) * columns + static_cast<size_t>(c);
                for (size_t t = quad * 2; t < quad * 2 + 2; ++t) {
                    if (inside(t, qu, qv, b1, b2)) {
                        triangle = t;
                        return true;
                    }
                }
            }
        }
        return false;
    }

private:
    // Solves q = uv0 + b1 * e1 + b2 * e2 by Cramer's rule. b1 and b2 are overwritten even when the
    // result is false, so they hold weights only after a true result.
    bool inside(size_t t, float qu, float qv, float& b1, float& b2) const {
        const auto& uv0 = job_.standin_vertices[job_.chart_indices[t * 3]].uv;
        const auto& uv1 = job_.standin_vertices[job_.chart_indices[t * 3 + 1]].uv;
        const auto& uv2 = job_.standin_vertices[job_.chart_indices[t * 3 + 2]].uv;
        const float e1u = uv1[0] - uv0[0];
        const float e1v = uv1[1] - uv0[1];
        const float e2u = uv2[0] - uv0[0];
        const float e2v = uv2[1] - uv0[1];
        const float det = e1u * e2v - e1v * e2u;
        // A triangle with almost no uv area has no stable weights and is passed over.
        if (std::fabs(det) < 1e-14f) return false;
        const float du = qu - uv0[0];
        const float dv = qv - uv0[1];
        b1 = (du * e2v - dv * e2u) / det;
        b2 = (dv * e1u - du * e1v) / det;
        // The small negative tolerance keeps points on a shared edge from falling between two
        // triangles; the first one in index order takes them.
        return b1 >= -1e-6f && b2 >= -1e-6f && 1.0f - b1 - b2 >= -1e-6f;
    }

    const TexelJob& job_;
    bool grid_ = false;
    std::vector<float> column_u_;  // u of each grid column, ascending
    std::vector<float> row_v_;     // v of each grid row from the bottom, descending
};

// One vector of the branchless orthonormal basis of n.
Vec3 basis_tangent(Vec3 n) {
    // Taking the sign of n.z keeps s + n.z at least 1 in magnitude for a unit n, so the division
    // stays finite. For n = (0, 1, 0) the result is (0, 0, -1).
    const float s = std::signbit(n.z) ? -1.0f : 1.0f;
    const float a = -1.0f / (s + n.z);
    return {n.x * n.y * a, s + n.y * n.y * a, -n.y};
}

}  // namespace

// Works through sub-sample, card point, rays and shading for each texel, and returns plain sums
// without averaging. It writes to nothing but its own result, so jobs with different rows do not
// affect each other's records.
std::vector<TexelSample> sample_standin_texels(const TexelJob& job) {
    std::vector<TexelSample> out;
    out.reserve(job.rows.size() * job.column_count);
    const StandInChart& chart = *job.chart;
    const ChartTriangleFinder finder(job);
    const uint32_t s = job.texel_samples;
    const auto atlas = static_cast<float>(job.atlas_size);
    for (uint32_t r : job.rows) {
        for (uint32_t c = job.first_column; c < job.first_column + job.column_count; ++c) {
            TexelSample sample;
            sample.texel = static_cast<uint64_t>(r) * job.atlas_size + c;
            for (uint32_t j = 0; j < s; ++j) {
                for (uint32_t i = 0; i < s; ++i) {
                    // Sub-samples sit at the centres of an S x S division of the texel: with S =
                    // 2, column 10 is sampled at 10.25 and 10.75 before the division by the atlas
                    // size.
                    const float qu =
                        (static_cast<float>(c) + (static_cast<float>(i) + 0.5f) / static_cast<float>(s)) /
                        atlas;
                    const float qv =
                        (static_cast<float>(r) + (static_cast<float>(j) + 0.5f) / static_cast<float>(s)) /
                        atlas;
                    size_t t = 0;
                    float b1 = 0;
                    float b2 = 0;
                    // Points beside the card do not count as samples, so hits / samples relates to
                    // the part of the texel that the card covers. A texel entirely outside still
                    // yields a record, with zero sums.
                    if (!finder.find(qu, qv, t, b1, b2)) continue;
                    sample.samples += 1.0f;
                    const float b0 = 1.0f - b1 - b2;
                    const MeshVertex& v0 = job.standin_vertices[job.chart_indices[t * 3]];
                    const MeshVertex& v1 = job.standin_vertices[job.chart_indices[t * 3 + 1]];
                    const MeshVertex& v2 = job.standin_vertices[job.chart_indices[t * 3 + 2]];
                    const Vec3 p =
                        to_vec3(v0.position) * b0 + to_vec3(v1.position) * b1 + to_vec3(v2.position) * b2;
                    const Vec3 n = try_normalize(to_vec3(v0.normal) * b0 + to_vec3(v1.normal) * b1 +
                                                 to_vec3(v2.normal) * b2)
                                       .value_or(Vec3{0, 1, 0});
                    const Vec3 tangent = Vec3{v0.tangent[0], v0.tangent[1], v0.tangent[2]} * b0 +
                                         Vec3{v1.tangent[0], v1.tangent[1], v1.tangent[2]} * b1 +
                                         Vec3{v2.tangent[0], v2.tangent[1], v2.tangent[2]} * b2;
                    const float handedness = v0.tangent[3] * b0 + v1.tangent[3] * b1 + v2.tangent[3] * b2;
                    // Interpolation leaves the tangent neither unit length nor perpendicular to n,
                    // so its component along n is removed first. If nothing remains, any direction
                    // perpendicular to n serves.
                    const Vec3 tt = try_normalize(tangent - n * dot(n, tangent)).value_or(basis_tangent(n));
                    const Vec3 bb = handedness < 0.0f ? -cross(n, tt) : cross(n, tt);

                    Vec3 origins[2];
                    Vec3 directions[2];
                    float tmax = 0;
                    int ray_count = 0;
                    // A planar card is seen from both sides: each ray starts ray_depth away on one
                    // side and crosses the card to the same distance on the other. With a depth of
                    // 0.2 each ray covers 0.4.
                    if (chart.chart_kind == ChartKind::Planar) {
                        const Vec3 d = chart.normal_or_axis;
                        const float b = chart.ray_depth;
                        origins[0] = p + d * b;
                        directions[0] = -d;
                        origins[1] = p - d * b;
                        directions[1] = d;
                        tmax = 2.0f * b;
                        ray_count = 2;
                    } else {
                        const Vec3 axis = chart.normal_or_axis;
                        // A shell ray runs horizontally towards the axis, so the height difference
                        // is dropped. A point practically on the axis has no such direction and
                        // borrows the horizontal part of the card normal, or +x if that is missing
                        // too.
                        const Vec3 horizontal{p.x - axis.x, 0.0f, p.z - axis.z};
                        Vec3 d{1, 0, 0};
                        if (dot(horizontal, horizontal) > 1e-12f) {
                            d = try_normalize(horizontal).value_or(d);
                        } else if (auto flat = try_normalize(Vec3{n.x, 0.0f, n.z})) {
                            d = *flat;
                        }
                        // Starting slightly outside the card lets the ray meet source surfaces
                        // that lie on the card itself.
                        origins[0] = p + d * 0.001f;
                        directions[0] = -d;
                        tmax = chart.ray_depth;
                        ray_count = 1;
                    }
                    bool any_hit = false;
                    for (int k = 0; k < ray_count; ++k) {
                        const Vec3 dir = directions[k];
                        const RayHit hit = cast_standin_ray(*job.source, origins[k], dir, tmax);
                        if (!hit.hit) continue;
                        any_hit = true;
                        const HitShading shading =
                            shade_standin_hit(*job.source, hit.triangle, hit.b1, hit.b2, dir);
                        const Vec3 h = origins[k] + dir * hit.t;
                        // Turned to face the ray's origin, so hits from either side of a planar
                        // card store a non-negative third component. The tangent axes stay the
                        // same for both rays.
                        const Vec3 card_normal = dot(dir, n) > 0.0f ? -n : n;
                        sample.colour_sum = sample.colour_sum + shading.albedo;
                        sample.normal_sum =
                            sample.normal_sum + Vec3{dot(shading.normal, tt), dot(shading.normal, bb),
                                                     std::max(0.0f, dot(shading.normal, card_normal))};
                        // Counts rays, while `hits` counts sub-samples: a planar sub-sample struck
                        // from both sides adds 2 here and 1 there. The colour, normal and depth
                        // sums grow once per unit of weight.
                        sample.weight += 1.0f;
                        // Depth is measured from the card along the ray, not from the ray's
                        // origin. With a planar depth of 0.2, a hit at t = 0.25 adds 0.05, and one
                        // at t = 0.1, in front of the card, adds 0.
                        sample.depth_sum += std::max(0.0f, dot(dir, h - p));
                    }
                    if (any_hit) sample.hits += 1.0f;
                }
            }
            out.push_back(sample);
        }
    }
    return out;
}

}  // namespace zerel
