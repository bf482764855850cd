// The area scatter and surface scatter ops: one candidate per cell of side
// min_distance, drawn from the cell's own stream, taken in a seeded order and
// kept when no accepted copy lies closer than min_distance.
#include <algorithm>
#include <cmath>

#include "core/math/affine.h"
#include "core/saturating_cast.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "procgen/ops/builtin/builtin_op.h"
#include "procgen/ops/builtin/placement_ops.h"
#include "procgen/ops/spacing_grid.h"
#include "procgen/ops/surface_grid.h"

namespace zerel {

namespace {

// Builds scatter placements in two stages. First the ground is cut into square cells of side
// min_distance, and each cell gives at most one random point, which is dropped when it fails the
// bounds; the surface variant also tests exclusion rectangles, slope and height. Then the
// candidates are shuffled by a drawn order value, accepted one by one against a SpacingGrid until
// max_count, and sorted back by key. Random values are addressed by cell key and draw number, so
// rejecting one cell never shifts the values of another. The op classes declare parameters and
// pass the result on to placement_output.
struct Candidate {
    std::string key;
    uint64_t order = 0;
    SpacingCell cell;
    Vec3 point;   // y = 0 for the area op
    Vec3 normal;  // surface op only
    uint64_t stream = 0;
};

// The key names the placement and also feeds item_seed, so a change of format would move the
// points as well as rename them. The dot keeps cells (1, 23) and (12, 3) apart, as "c1.23" and
// "c12.3".
std::string cell_key(int32_t x, int32_t z) { return fmt::format("c{}.{}", x, z); }

// std::sort is not stable, so equal order values fall back to the key. Keys are unique because a
// cell gives one candidate, which makes the order, and with it the accepted set, repeatable.
void sort_candidates(std::vector<Candidate>& candidates) {
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.key < b.key;
    });
}

// Compares keys as text, so "c10.0" comes before "c2.0". It must run after acceptance: max_count
// has then already picked its copies in the seeded order.
void sort_by_key(std::vector<Placement>& placements) {
    std::sort(placements.begin(), placements.end(),
              [](const Placement& a, const Placement& b) { return a.key < b.key; });
}

// Yaw and scale of an accepted copy: draws 4 and 5 of its cell's stream, the next two after the
// candidate's state (the stream advanced by three draws).
float yaw_of(const Candidate& c, float jitter) {
    // Maps a unit value to the range around zero: 0.75 with a jitter of 180 gives (1.5 - 1) * 180
    // = 90 degrees.
    return (2.0f * unit_value(stream_draw(c.stream, 1)) - 1.0f) * jitter;
}
float scale_of(const Candidate& c, float jitter) {
    // A unit value of 0.25 with jitter 0.2 gives -0.5 * 0.2 + 1 = 0.9. The declared jitter limit
    // of 0.9 keeps the factor above zero, as a unit value of 0 then gives 0.1.
    return (2.0f * unit_value(stream_draw(c.stream, 2)) - 1.0f) * jitter + 1.0f;
}

// Rejects a candidate that is too close to an accepted one, asking the callback about one row of
// cells at a time. Cells are as wide as the minimum distance, so a point nearer than that can be
// at most one cell away, and the rows -1, 0 and 1 are enough. This holds only while d is the same
// value that laid out the cells.
template <typename TooClose>
bool spaced(const SpacingGrid& grid, const Candidate& c, float d, TooClose too_close) {
    for (int dz = -1; dz <= 1; ++dz) {
        if (too_close(grid, c, d, dz)) return false;
    }
    return true;
}

class ScatterAreaOp final : public BuiltinOp {
public:
    ScatterAreaOp()
        : BuiltinOp(
              "scatter_area", "Scatter",
              "Random copies over a horizontal rectangle with a minimum spacing, random yaw and scale") {}
    // scatter_area_placements divides by min_distance without a test of its own, so it depends on
    // the lower limit of 0.05 declared here.
    std::vector<ParamSpec> params() const override {
        return {
            source_param(),
            output_mode_param(),
            ParamSpec{ParamKind::real(0.1, 10000.0, 0.1), JsonValue(10.0), "size_x", "Size X",
                      "Area width along X, meters"},
            ParamSpec{ParamKind::real(0.1, 10000.0, 0.1), JsonValue(10.0), "size_z", "Size Z",
                      "Area depth along Z, meters"},
            ParamSpec{ParamKind::real(0.05, 1000.0, 0.05), JsonValue(1.5), "min_distance", "Min distance",
                      "Smallest distance between two copies, meters"},
            ParamSpec{ParamKind::integer(1, 20000), JsonValue(50), "max_count", "Max count",
                      "Upper bound on copies"},
            ParamSpec{ParamKind::real(0.0, 180.0, 1.0), JsonValue(180.0), "yaw_jitter", "Yaw jitter °",
                      "Random rotation about Y, ± degrees"},
            ParamSpec{ParamKind::real(0.0, 0.9, 0.01), JsonValue(0.0), "scale_jitter", "Scale jitter",
                      "Random uniform scale, ± fraction"},
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        // Too many cells ends the op here with an error, before any output is built.
        std::vector<Placement> placements = ZEREL_TRY(scatter_area_placements(params, request.seed));
        return placement_output(request, params, std::move(placements));
    }
};

class ScatterSurfaceOp final : public BuiltinOp {
public:
    ScatterSurfaceOp()
        : BuiltinOp("scatter_surface", "Surface scatter",
                    "Random copies placed on a surface, limited by slope, height and exclusion entities") {}
    // A size of 0 is a special value that turns clipping off on that axis. The height defaults
    // equal the ends of their range, so the height band starts out as wide as it can be.
    std::vector<ParamSpec> params() const override {
        // Arguments run min, max, step, default. All four are doubles, so a swapped pair would
        // compile unnoticed.
        const auto real = [](double min, double max, double step, double value, const char* name,
                             const char* label, const char* doc) {
            return ParamSpec{ParamKind::real(min, max, step), JsonValue(value), name, label, doc};
        };
        return {
            source_param(),
            output_mode_param(),
            ParamSpec{ParamKind::entity(), JsonValue(), "surface", "Surface",
                      "Terrain node, mesh or group to place onto"},
            real(0.0, 10000.0, 0.1, 0.0, "size_x", "Size X",
                 "Area width along X around the node, meters; 0 covers the surface"),
            real(0.0, 10000.0, 0.1, 0.0, "size_z", "Size Z",
                 "Area depth along Z around the node, meters; 0 covers the surface"),
            real(0.05, 1000.0, 0.05, 2.0, "min_distance", "Min distance",
                 "Smallest distance between two copies, meters"),
            ParamSpec{ParamKind::integer(1, 20000), JsonValue(200), "max_count", "Max count",
                      "Upper bound on copies"},
            real(0.0, 90.0, 1.0, 35.0, "max_slope", "Max slope °", "Steepest surface accepted, degrees"),
            real(-10000.0, 10000.0, 0.1, -10000.0, "min_height", "Min height",
                 "Lowest surface height accepted, node space"),
            real(-10000.0, 10000.0, 0.1, 10000.0, "max_height", "Max height",
                 "Highest surface height accepted, node space"),
            ParamSpec{ParamKind::boolean(), JsonValue(false), "align", "Align to surface",
                      "Tilt copies to the surface normal"},
            real(0.0, 100.0, 0.01, 0.0, "sink", "Sink", "Lower copies into the surface, meters"),
            real(0.0, 180.0, 1.0, 180.0, "yaw_jitter", "Yaw jitter °", "Random rotation about Y, ± degrees"),
            real(0.0, 0.9, 0.01, 0.2, "scale_jitter", "Scale jitter", "Random uniform scale, ± fraction"),
            ParamSpec{ParamKind::entities(), JsonValue(JsonArray{}), "exclude", "Exclude",
                      "Entities whose bounds stay free"},
            real(0.0, 100.0, 0.1, 0.5, "exclude_margin", "Exclude margin",
                 "Extra free distance around excluded bounds, meters"),
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        std::vector<Placement> placements = ZEREL_TRY(scatter_surface_placements(request, params));
        return placement_output(request, params, std::move(placements));
    }
};

// The highest point where a vertical line at (x, z) meets a triangle of the
// cell, the later of equal heights; its normal points up or is zero.
struct SurfaceHit {
    Vec3 point;
    Vec3 normal;
};

// Solves for the line's position inside each triangle as seen from above: u and v are the weights
// along the two edges from t[0], found by Cramer's rule on X and Z. With t[0] = (0, 1, 0), e1 =
// (2, 0, 0) and e2 = (0, 1, 2), the line at (0.5, 1) has det 4, u 0.25 and v 0.5, so it hits at
// height 1.5.
std::optional<SurfaceHit> vertical_hit(const SurfaceGrid& grid, const std::vector<uint32_t>& cell, float x,
                                       float z) {
    std::optional<SurfaceHit> best;
    for (uint32_t index : cell) {
        const std::array<Vec3, 3>& t = grid.triangles[index];
        const Vec3 e1 = t[1] - t[0];
        const Vec3 e2 = t[2] - t[0];
        const float det = e1.x * e2.z - e2.x * e1.z;
        // A triangle seen edge-on from above has no single height under the line, and dividing by
        // its determinant would blow up.
        if (std::fabs(det) < 1e-12f) continue;
        const float qx = x - t[0].x;
        const float qz = z - t[0].z;
        const float u = (qx * e2.z - qz * e2.x) / det;
        const float v = (qz * e1.x - qx * e1.z) / det;
        // The small tolerance keeps a line on a shared edge from slipping between two triangles.
        // The test is negated as a whole so that NaN weights are rejected too.
        if (!(u >= -1e-6f && v >= -1e-6f && u + v <= 1.0000009536743164f)) continue;
        const Vec3 point = t[0] + e1 * u + e2 * v;
        if (best && point.y < best->point.y) continue;
        Vec3 normal = cross(e1, e2);
        const float len = length(normal);
        // A zero or overflowing length cannot be normalised. The zero normal used instead has y =
        // 0, so the slope test treats it like a vertical face.
        normal = (len == 0.0f || !std::isfinite(len)) ? Vec3{0.0f, 0.0f, 0.0f} : normal / len;
        // Makes the slope test independent of the triangle's winding. It also guarantees normal.y
        // >= 0, which the tilt quaternion in scatter_surface_placements relies on.
        if (normal.y < 0.0f) normal = -normal;
        best = SurfaceHit{point, normal};
    }
    return best;
}

// Footprint of an excluded entity in node space. Height is left out, so the ground far above or
// below the entity stays free as well.
struct Rect {
    float min_x, min_z, max_x, max_z;
};

}  // namespace

// Works in node space on the plane y = 0, with the rectangle centred on the node.
Result<std::vector<Placement>> scatter_area_placements(const Params& params, uint64_t seed) {
    const float hx = params.get_float("size_x") * 0.5f;
    const float hz = params.get_float("size_z") * 0.5f;
    const float d = params.get_float("min_distance");
    // Cell x spans x * d to (x + 1) * d, counted from the node's origin and not from the
    // rectangle's edge, so a resize leaves the candidate of a remaining cell where it was. Size 10
    // with distance 1.5 gives 5 / 1.5 = 3.33, hence cells -4 to 3 on that axis.
    const int32_t x0 = saturating_cast<int32_t>(std::floor(-hx / d));
    const int32_t x1 = saturating_cast<int32_t>(std::ceil(hx / d));
    const int32_t z0 = saturating_cast<int32_t>(std::floor(-hz / d));
    const int32_t z1 = saturating_cast<int32_t>(std::ceil(hz / d));
    // Widened to 64 bits before subtracting and multiplying: size 10000 on both axes at distance
    // 0.05 makes about 200000 cells a side, or 40 billion in all, far beyond 32 bits.
    const int64_t cells = (int64_t{x1} - x0) * (int64_t{z1} - z0);
    if (cells > kMaxScatterCells) {
        return make_error(
            "Scatter area holds {} cells of min_distance; at most {}, raise min_distance or shrink the area",
            cells, kMaxScatterCells);
    }
    std::vector<Candidate> candidates;
    for (int32_t z = z0; z < z1; ++z) {
        for (int32_t x = x0; x < x1; ++x) {
            std::string key = cell_key(x, z);
            const uint64_t s = item_seed(seed, "scatter_area", key);
            const float xc = (unit_value(stream_draw(s, 1)) + static_cast<float>(x)) * d;
            // Border cells reach past the rectangle. A point that lands outside is dropped and not
            // drawn again, so such a cell may stay empty.
            if (std::fabs(xc) > hx) continue;
            const float zc = (unit_value(stream_draw(s, 2)) + static_cast<float>(z)) * d;
            if (std::fabs(zc) > hz) continue;
            candidates.push_back(
                Candidate{std::move(key), stream_draw(s, 3), {x, z}, {xc, 0.0f, zc}, {}, s + 3 * kDrawStep});
        }
    }
    // Without the shuffle, max_count would fill up from the first rows and leave the rest of the
    // rectangle bare.
    sort_candidates(candidates);

    const int64_t max_count = params.get_int("max_count");
    const float yaw_jitter = params.get_float("yaw_jitter");
    const float scale_jitter = params.get_float("scale_jitter");
    SpacingGrid grid;
    std::vector<Placement> placements;
    const auto too_close = [](const SpacingGrid& g, const Candidate& c, float dist, int dz) {
        return scatter_area_too_close(g, Vec2{c.point.x, c.point.z}, c.cell, dist, dz);
    };
    for (Candidate& c : candidates) {
        if (static_cast<int64_t>(placements.size()) >= max_count) break;
        if (!spaced(grid, c, d, too_close)) continue;
        // Records accepted copies only, so a rejected candidate blocks nobody. One point per cell
        // suffices, since a cell has a single candidate.
        grid[c.cell] = Vec2{c.point.x, c.point.z};
        const float f = scale_of(c, scale_jitter);
        // The key is moved out while yaw_of still reads c; that works because yaw_of looks at the
        // stream alone.
        placements.push_back(
            Placement{std::move(c.key), Transform{c.point, {0.0f, yaw_of(c, yaw_jitter), 0.0f}, {f, f, f}}});
    }
    sort_by_key(placements);
    return placements;
}

// Does the whole search in node space: the surface triangles and the exclusion boxes are brought
// there first, so sizes, heights and slope are measured along the node's own axes.
Result<std::vector<Placement>> scatter_surface_placements(const OpRequest& request, const Params& params) {
    // A node without a world matrix is treated as standing at the world origin.
    const Mat4 node_to_world = request.scene.world_matrix(request.node).value_or(Mat4::identity());
    const Mat4 to_node = inverse(node_to_world);
    const auto surface = request.inputs.find("surface");
    if (surface == request.inputs.end()) return Error("Missing input surface");
    const SurfaceGrid grid = ZEREL_TRY(SurfaceGrid::build(request, surface->second, to_node));
    const uint32_t n = grid.resolution;

    float xmin = grid.origin.x;
    float xmax = grid.origin.x + grid.cell_size.x * static_cast<float>(n);
    // The grid's origin and cell size are 2D, so their y component holds Z.
    float zmin = grid.origin.y;
    float zmax = grid.origin.y + grid.cell_size.y * static_cast<float>(n);
    const float size_x = params.get_float("size_x");
    const float size_z = params.get_float("size_z");
    // Clipping can leave nothing: a surface from x = 8 to 20 with size 10 gives xmin 8 and xmax 5.
    // The cell count and the loops below cope with such a reversed range and yield no copies.
    if (size_x > 0.0f) {
        xmin = std::max(xmin, -0.5f * size_x);
        xmax = std::min(xmax, 0.5f * size_x);
    }
    if (size_z > 0.0f) {
        zmin = std::max(zmin, -0.5f * size_z);
        zmax = std::min(zmax, 0.5f * size_z);
    }

    const float margin = params.get_float("exclude_margin");
    std::vector<Rect> excluded;
    for (uint32_t id : params.entities("exclude")) {
        const std::optional<Aabb> bounds = request.scene.entity_bounds(id);
        // An entity without bounds excludes nothing.
        if (!bounds) continue;
        Aabb box = Aabb::empty();
        // All eight corners are needed, because after a rotation any of them can be the outermost.
        // The resulting box may be larger than the entity: a square turned by 45 degrees gets a
        // box about 1.41 times as wide.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p{(corner & 1) ? bounds->max.x : bounds->min.x,
                         (corner & 2) ? bounds->max.y : bounds->min.y,
                         (corner & 4) ? bounds->max.z : bounds->min.z};
            const Vec3 q = transform_point(to_node, p);
            box.min = component_min(box.min, q);
            box.max = component_max(box.max, q);
        }
        excluded.push_back(
            Rect{box.min.x - margin, box.min.z - margin, box.max.x + margin, box.max.z + margin});
    }

    const float d = params.get_float("min_distance");
    const int32_t x0 = saturating_cast<int32_t>(std::floor(xmin / d));
    const int32_t z0 = saturating_cast<int32_t>(std::floor(zmin / d));
    const int32_t x1 = saturating_cast<int32_t>(std::ceil(xmax / d));
    const int32_t z1 = saturating_cast<int32_t>(std::ceil(zmax / d));
    // Each side is clamped at zero first; otherwise two reversed ranges would multiply to a
    // positive count.
    const int64_t cells = std::max<int64_t>(int64_t{x1} - x0, 0) * std::max<int64_t>(int64_t{z1} - z0, 0);
    if (cells > kMaxScatterCells) {
        return make_error(
            "Surface area holds {} cells of min_distance; at most {}, raise min_distance or set a smaller "
            "size",
            cells, kMaxScatterCells);
    }

    // A slope limit becomes a lower limit on the normal's y: 35 degrees gives about 0.819. The
    // small slack keeps level ground acceptable at a limit of 0 degrees despite rounding.
    const float min_up = std::cos(params.get_float("max_slope") * kDegreesToRadians) - 1e-6f;
    const float h0 = params.get_float("min_height");
    const float h1 = params.get_float("max_height");
    std::vector<Candidate> candidates;
    for (int32_t z = z0; z < z1; ++z) {
        for (int32_t x = x0; x < x1; ++x) {
            std::string key = cell_key(x, z);
            const uint64_t s = item_seed(request.seed, "scatter_surface", key);
            const float xc = (unit_value(stream_draw(s, 1)) + static_cast<float>(x)) * d;
            const float zc = (unit_value(stream_draw(s, 2)) + static_cast<float>(z)) * d;
            if (xc < xmin || zc < zmin || xc > xmax || zc > zmax) continue;
            // Tests the copy's origin and not its extent, so exclude_margin has to allow for the
            // copy's own size.
            const bool covered = std::any_of(excluded.begin(), excluded.end(), [&](const Rect& r) {
                return r.min_x <= xc && xc <= r.max_x && r.min_z <= zc && zc <= r.max_z;
            });
            if (covered) continue;
            const int32_t bx = saturating_cast<int32_t>(std::floor((xc - grid.origin.x) / grid.cell_size.x));
            const int32_t bz = saturating_cast<int32_t>(std::floor((zc - grid.origin.y) / grid.cell_size.y));
            // A point exactly on the far edge gets index n and is dropped. The sign is tested
            // before the casts, which would turn a negative index into a huge one.
            if (bx < 0 || bz < 0 || static_cast<uint32_t>(bx) >= n || static_cast<uint32_t>(bz) >= n)
                continue;
            // Cells are stored row by row along Z: with n = 64, bx = 3 and bz = 2 the index is
            // 131.
            const std::vector<uint32_t>& bucket =
                grid.cells[static_cast<size_t>(bz) * n + static_cast<size_t>(bx)];
            if (bucket.empty()) continue;
            const std::optional<SurfaceHit> hit = vertical_hit(grid, bucket, xc, zc);
            // Slope and height are judged on the highest hit alone; if it fails, a lower layer of
            // the surface is not tried. The height limits are inclusive and apply before sink.
            if (!hit || hit->normal.y < min_up || hit->point.y < h0 || hit->point.y > h1) continue;
            candidates.push_back(Candidate{
                std::move(key), stream_draw(s, 3), {x, z}, hit->point, hit->normal, s + 3 * kDrawStep});
        }
    }
    sort_candidates(candidates);

    const int64_t max_count = params.get_int("max_count");
    const float yaw_jitter = params.get_float("yaw_jitter");
    const float scale_jitter = params.get_float("scale_jitter");
    const float sink = params.get_float("sink");
    const JsonValue* align_value = params.find("align");
    // A missing or non-boolean value counts as false.
    const bool align =
        align_value != nullptr && align_value->kind() == JsonValue::Kind::kBool && align_value->as_bool();
    SpacingGrid spacing;
    std::vector<Placement> placements;
    const auto too_close = [](const SpacingGrid& g, const Candidate& c, float dist, int dz) {
        return scatter_surface_too_close(g, c.point, c.cell, dist, dz);
    };
    for (Candidate& c : candidates) {
        if (static_cast<int64_t>(placements.size()) >= max_count) break;
        if (!spaced(spacing, c, d, too_close)) continue;
        spacing[c.cell] = Vec2{c.point.x, c.point.z};
        // A rotation quaternion takes half the angle, in radians: a yaw of 90 degrees gives sine
        // and cosine of 45 degrees.
        const float half = yaw_of(c, yaw_jitter) * kDegreesToRadians * 0.5f;
        Quat rotation{0.0f, std::sin(half), 0.0f, std::cos(half)};
        // The left factor is the shortest turn from straight up to the normal. It is applied after
        // the yaw, so the copy spins about its own tilted axis. Its w is at least 1 because
        // normal.y is not negative, so normalising cannot divide by zero, and a zero normal yields
        // no tilt. Nearly level ground skips the step.
        if (align && !(c.normal.y > 0.99999976f)) {
            rotation = normalize(Quat{c.normal.z, 0.0f, -c.normal.x, 1.0f + c.normal.y}) * rotation;
        }
        // Sink lowers along the node's Y axis, even for copies tilted to the surface.
        const Vec3 position{c.point.x, c.point.y - sink, c.point.z};
        // The trip through a matrix turns the quaternion into the rotation form a Transform
        // stores. Scale stays 1 here and is set directly afterwards.
        const Transform placed = transform_from_matrix(trs_matrix(position, rotation, {1.0f, 1.0f, 1.0f}));
        const float f = scale_of(c, scale_jitter);
        placements.push_back(
            Placement{std::move(c.key), Transform{placed.position, placed.rotation, {f, f, f}}});
    }
    sort_by_key(placements);
    return placements;
}

// The local static is built on the first call, with thread-safe initialisation, and keeps one
// address until the process ends, so pointers to the op stay valid.
const GeneratorOp& scatter_area_op() {
    static const ScatterAreaOp op;
    return op;
}
const GeneratorOp& scatter_surface_op() {
    static const ScatterSurfaceOp op;
    return op;
}

}  // namespace zerel
