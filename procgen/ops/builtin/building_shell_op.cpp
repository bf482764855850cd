// The building shell op: walls with a door and rows of windows over a
// footprint, floor slabs per storey and an optional flat roof.
#include <algorithm>
#include <cmath>

#include "core/saturating_cast.h"
#include "procgen/mesh/model_builder.h"
#include "procgen/mesh/swept_geometry.h"
#include "procgen/ops/builtin/building_shell.h"
#include "procgen/ops/builtin/builtin_op.h"

namespace zerel {

namespace {

// Builds a building from a footprint by working in two dimensions, with x and z of the corners as
// the plane, and raising the result to walls and slabs. The evaluation turns the footprint
// counter-clockwise, insets it for the inner wall faces and rejects it if the inset folds over.
// Then, for each edge, layout_openings places door and windows in distances along the wall, and
// add_wall_with_openings cuts them out. Both use the same wall coordinates, and the steps after
// the turn rely on the inside being to the left of each edge. Walls and slabs go to two parts of
// one model.
constexpr Vec3 kWhite{1.0f, 1.0f, 1.0f};

Vec2 add2(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 minus2(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 mul2(Vec2 a, float s) { return {a.x * s, a.y * s}; }
float dot2(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
// (1, 0) becomes (0, 1); for counter-clockwise corners this side is the inside.
Vec2 left_normal(Vec2 d) { return {-d.y, d.x}; }

Vec2 unit_or_x(Vec2 d) {
    const float inverse_length = 1.0f / std::sqrt(dot2(d, d));
    // A zero vector has an infinite reciprocal length and falls back to the x axis, so repeated
    // corners do not spread NaN.
    if (!(inverse_length > 0.0f && std::isfinite(inverse_length))) return {1.0f, 0.0f};
    return mul2(d, inverse_length);
}

class BuildingShellOp final : public BuiltinOp {
public:
    BuildingShellOp()
        : BuiltinOp("building_shell", "Building",
                    "Walls with window and door openings, floor slabs and a flat roof over a footprint") {}
    // The names are the keys `evaluate` reads the values by, so a rename has to be made in both
    // places. The lower bound of window_spacing is above zero because the window count divides by
    // it.
    std::vector<ParamSpec> params() const override {
        const auto real = [](double min, double max, double step, double value, const char* name,
                             const char* label, const char* doc) {
            return ParamSpec{ParamKind::real(min, max, step), JsonValue(value), name, label, doc};
        };
        const auto colour = [](double r, double g, double b, const char* name, const char* label) {
            return ParamSpec{ParamKind::vec3(0.0, 1.0),
                             JsonValue(JsonArray{JsonValue(r), JsonValue(g), JsonValue(b)}), name, label,
                             "Linear RGB"};
        };
        // Counter-clockwise in (x, z), 8 by 6 meters; its doubled area is 96.
        const std::array<std::array<double, 3>, 4> footprint{
            {{-4.0, 0.0, -3.0}, {4.0, 0.0, -3.0}, {4.0, 0.0, 3.0}, {-4.0, 0.0, 3.0}}};
        return {
            ParamSpec::points("footprint", "Footprint",
                              "Outer wall corners [x, y, z] in node space (y ignored), in order", footprint),
            ParamSpec{ParamKind::integer(1, 50), JsonValue(2), "floors", "Floors", "Storeys"},
            real(2.0, 10.0, 0.05, 3.0, "floor_height", "Floor height", "Storey height, meters"),
            real(0.05, 2.0, 0.01, 0.3, "wall_thickness", "Wall thickness", "Meters"),
            real(0.0, 10.0, 0.05, 1.2, "window_width", "Window width", "0 for no windows"),
            real(0.1, 10.0, 0.05, 1.4, "window_height", "Window height", "Meters"),
            real(0.0, 5.0, 0.05, 0.9, "sill_height", "Sill height", "Window bottom above each floor, meters"),
            real(0.5, 50.0, 0.1, 3.0, "window_spacing", "Window spacing",
                 "Centre distance between windows, meters"),
            real(0.0, 10.0, 0.05, 1.2, "door_width", "Door width",
                 "Door in the middle of the first wall; 0 for none"),
            real(0.5, 10.0, 0.05, 2.2, "door_height", "Door height", "Meters"),
            ParamSpec{ParamKind::boolean(), JsonValue(true), "roof", "Roof", "Flat roof slab"},
            colour(0.78, 0.74, 0.66, "wall_color", "Wall colour"),
            colour(0.45, 0.45, 0.47, "floor_color", "Floor colour"),
            real(0.04, 1.0, 0.01, 0.85, "roughness", "Roughness", "Surface roughness"),
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override;
};

// The colour goes into the material while the triangles themselves carry kWhite, so one vertex
// colour serves walls and floors.
Material surface_material(Vec3 colour, float roughness) {
    Material material;
    material.color = {colour.x, colour.y, colour.z};
    material.metallic = 0.0f;
    material.roughness = roughness;
    return material;
}

Result<OpOutput> BuildingShellOp::evaluate(OpRequest& request, const Params& params) const {
    std::vector<Vec2> footprint;
    for (const Vec3& p : params.points("footprint")) footprint.push_back({p.x, p.z});
    const float area = doubled_signed_area(footprint);
    // Written as a negation so that a NaN area is refused too. The limit applies to the doubled
    // area, so it is 0.0005 square meters.
    if (footprint.size() < 3 || !(std::fabs(area) > 0.001f)) {
        return Error("A footprint needs at least three corners enclosing an area");
    }
    // The inset moves corners to the left and the walls take their inner face on the left, so a
    // clockwise footprint would grow its walls outwards.
    if (area < 0.0f) std::reverse(footprint.begin(), footprint.end());
    const size_t n = footprint.size();
    const float t = params.get_float("wall_thickness");
    const std::vector<Vec2> inner = inset_polygon(footprint, t, 8.0f);
    // The area alone does not show a fold: a 3 by 3 footprint with walls of 2 has an inner size of
    // -1 by -1, whose area is positive again.
    bool fits = doubled_signed_area(inner) > 0.001f;
    for (size_t k = 0; k < n && fits; ++k) {
        const size_t k1 = (k + 1) % n;
        // Each inner edge must still run the same way as its outer edge; in the 3 by 3 case they
        // are reversed. An outer edge of zero length gives 0 and fails too, which the division by
        // the wall length below depends on.
        fits = dot2(minus2(footprint[k1], footprint[k]), minus2(inner[k1], inner[k])) > 0.0f;
    }
    if (!fits) return Error("Walls are thicker than the footprint allows");

    const int64_t floors = params.get_int("floors");
    const float h = params.get_float("floor_height");
    const float total = static_cast<float>(floors) * h;
    const OpeningLayout layout{params.get_float("window_width"), params.get_float("window_height"),
                               params.get_float("sill_height"),  params.get_float("window_spacing"),
                               params.get_float("door_width"),   params.get_float("door_height")};
    const float roughness = params.get_float("roughness");

    ModelBuilder builder;
    MeshBuilder& walls =
        builder.part("walls", surface_material(params.vec3("wall_color"), roughness), 1.0f, 20.0f);
    for (size_t k = 0; k < n; ++k) {
        const size_t k1 = (k + 1) % n;
        const Vec2 o = footprint[k];
        const Vec2 d = minus2(footprint[k1], o);
        const float wall_length = std::sqrt(dot2(d, d));
        const Vec2 u = mul2(d, 1.0f / wall_length);
        // The inner corners measured along the outer wall. With square corners, a wall of 8 and a
        // thickness of 0.3 they lie at 0.3 and 7.7. At a corner bending inwards the inner face
        // reaches past the outer one, so the value can be negative or exceed the length.
        const float a = dot2(minus2(inner[k], o), u);
        const float b = dot2(minus2(inner[k1], o), u);
        const std::vector<Opening> openings =
            layout_openings(layout, k == 0, std::max(a, 0.0f), std::min(b, wall_length), floors, h);
        add_wall_with_openings(walls, o, u, t, {0.0f, wall_length}, {a, b}, total, openings);
    }
    MeshBuilder& slabs =
        builder.part("floors", surface_material(params.vec3("floor_color"), roughness), 1.0f, 20.0f);
    // Floors use the inner outline, so they end at the inner wall faces.
    add_polygon_slab(slabs, inner, 0.0f, 0.15f, kWhite);
    // With 2 floors of 3 meters this adds a single slab from 2.75 to 3; its top is the floor level
    // of the upper storey. The ceiling of the last storey is left to the roof.
    for (int64_t s = 1; s < floors; ++s) {
        const float level = static_cast<float>(s) * h;
        add_polygon_slab(slabs, inner, level - 0.25f, level, kWhite);
    }
    const JsonValue* roof = params.find("roof");
    if (roof != nullptr && roof->kind() == JsonValue::Kind::kBool && roof->as_bool()) {
        // The roof takes the outer footprint and starts at the wall height, so it rests on the
        // walls and covers their tops.
        add_polygon_slab(slabs, footprint, total, total + 0.25f, kWhite);
    }
    // The conversion consumes the builder, so the `walls` and `slabs` references must not be used
    // after it.
    ModelAsset asset = ZEREL_TRY(std::move(builder).into_model_asset("Building"));
    OpOutput output;
    output.items = ZEREL_TRY(mesh_output_items(request, std::move(asset), "", "Building"));
    return output;
}

}  // namespace

std::vector<Vec2> inset_polygon(std::span<const Vec2> p, float distance, float mitre_limit) {
    const size_t n = p.size();
    std::vector<Vec2> moved;
    moved.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2 prev = p[(i + n - 1) % n];
        const Vec2 cur = p[i];
        const Vec2 next = p[(i + 1) % n];
        const Vec2 a = unit_or_x(minus2(cur, prev));
        const Vec2 b = unit_or_x(minus2(next, cur));
        const Vec2 sum = add2(a, b);
        // The left normal of the summed edge directions points along the bisector of the corner.
        const Vec2 m = left_normal(sum);
        const float m2 = dot2(m, m);
        // The path doubles back here and the directions cancel, leaving no bisector; the corner
        // moves square to the incoming edge instead.
        if (m2 < 1e-12f) {
            moved.push_back(add2(cur, mul2(left_normal(a), distance)));
            continue;
        }
        const float m_length = std::sqrt(m2);
        const Vec2 m_unit = mul2(m, 1.0f / m_length);
        // The cosine of half the turn. At a right angle it is 0.707, so a distance of 0.3 moves
        // the corner 0.424 along the bisector, which is 0.3 away from both edges. The lower bound
        // below stops sharp corners at mitre_limit times the distance.
        float c = dot2(a, sum) / m_length;
        if (std::isnan(c)) c = 1.0f / mitre_limit;
        moved.push_back(add2(cur, mul2(m_unit, distance / std::max(c, 1.0f / mitre_limit))));
    }
    return moved;
}

std::vector<Opening> layout_openings(const OpeningLayout& layout, bool first_wall, float start, float end,
                                     int64_t floors, float floor_height) {
    // A margin of 0.3 stays free at both ends. For a start of 0.3 and an end of 7.7 the openings
    // may use 0.6 to 7.4, so 6.8 is usable and the middle is at 4. A wall shorter than the margins
    // gets a negative width and no openings.
    const float lo = start + 0.3f;
    const float hi = end - 0.3f;
    const float usable = hi - lo;
    const float middle = (lo + hi) / 2.0f;
    std::vector<Opening> openings;
    std::optional<Opening> door;
    const float dw = layout.door_width;
    if (first_wall && dw > 0.0f && dw <= usable) {
        // A door wider than the usable stretch is left out, not narrowed. Its top stays at least
        // 0.3 below the storey's top; with the default sizes it spans 3.4 to 4.6 on an 8 meter
        // wall.
        door = Opening{middle - dw / 2.0f, middle + dw / 2.0f, 0.0f,
                       std::min(layout.door_height, floor_height - 0.3f)};
        openings.push_back(*door);
    }
    const float ww = layout.window_width;
    const float sp = layout.window_spacing;
    // Returns with the door, if there is one.
    if (!(ww > 0.0f && usable >= ww)) return openings;
    // Capped before the one is added: a quotient that saturates would wrap to none.
    const uint64_t count = std::min<uint64_t>(saturating_cast<uint64_t>(std::floor((usable - ww) / sp)),
                                              kMaxWindowsPerStorey - 1) +
                           1;
    // Each storey repeats the same columns. With the default sill, window and storey heights the
    // first spans 0.9 to 2.3 and the second 3.9 to 5.3.
    for (int64_t v = 0; v < floors; ++v) {
        const float bottom = static_cast<float>(v) * floor_height + layout.sill_height;
        const float top =
            std::min(bottom + layout.window_height, static_cast<float>(v + 1) * floor_height - 0.3f);
        // A high sill under a low ceiling can leave a slit or a negative height, so the storey
        // goes without windows.
        if (top - bottom < 0.1f) continue;
        for (uint64_t j = 0; j < count; ++j) {
            // Spreads the row evenly around the middle. With 6.8 usable, width 1.2 and spacing 3
            // the count is floor(5.6 / 3) + 1 = 2, and the centres are 4 - 1.5 = 2.5 and 4 + 1.5 =
            // 5.5.
            const float centre = middle + (static_cast<float>(j) - static_cast<float>(count - 1) / 2.0f) * sp;
            const Opening window{centre - ww / 2.0f, centre + ww / 2.0f, bottom, top};
            // Windows that come within 0.1 of the door both sideways and in height are skipped;
            // the others keep their places, and windows higher up the same column remain.
            if (door && window.start < door->end + 0.1f && window.end + 0.1f > door->start &&
                window.bottom < door->top + 0.1f && window.top + 0.1f > 0.0f) {
                continue;
            }
            openings.push_back(window);
        }
    }
    return openings;
}

void add_wall_with_openings(MeshBuilder& list, Vec2 o, Vec2 u, float t, Vec2 outer_span, Vec2 inner_span,
                            float height, std::span<const Opening> openings) {
    // Maps wall coordinates to space: `x` along the wall, `y` up, `depth` to the left of the
    // direction. With direction (1, 0), at(2, 1, 0.3) is 2 further in x and 0.3 further in z than
    // the origin.
    const auto at = [&](float x, float y, float depth) {
        return Vec3{o.x + u.x * x - u.y * depth, y, o.y + u.y * x + u.x * depth};
    };
    struct Face {
        float depth;
        Vec2 span;
        Vec3 facing;
    };
    const Face faces[2] = {{0.0f, outer_span, {u.y, 0.0f, -u.x}}, {t, inner_span, {-u.y, 0.0f, u.x}}};
    for (const Face& face : faces) {
        // The edges of the openings cut the face into a grid, so a cell lies inside an opening or
        // outside it, and testing its midpoint is enough. One window away from the borders makes 3
        // by 3 cells, of which 8 are filled. Cutting right across the face also makes neighbouring
        // quads meet corner to corner.
        std::vector<float> xs{face.span.x, face.span.y};
        std::vector<float> ys{0.0f, height};
        for (const Opening& opening : openings) {
            xs.insert(xs.end(), {opening.start, opening.end});
            ys.insert(ys.end(), {opening.bottom, opening.top});
        }
        xs = sorted_cuts_within(std::move(xs), face.span.x, face.span.y);
        ys = sorted_cuts_within(std::move(ys), 0.0f, height);
        // A face whose span is empty or reversed has no cells.
        if (xs.size() < 2 || ys.size() < 2) continue;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            for (size_t j = 0; j + 1 < ys.size(); ++j) {
                const float xm = (xs[i] + xs[i + 1]) / 2.0f;
                const float ym = (ys[j] + ys[j + 1]) / 2.0f;
                const bool hole = std::any_of(openings.begin(), openings.end(), [&](const Opening& opening) {
                    return opening.start < xm && xm < opening.end && opening.bottom < ym && ym < opening.top;
                });
                if (hole) continue;
                list.add_quad(at(xs[i], ys[j], face.depth), at(xs[i + 1], ys[j], face.depth),
                              at(xs[i + 1], ys[j + 1], face.depth), at(xs[i], ys[j + 1], face.depth), kWhite,
                              face.facing);
            }
        }
    }
    // Lines the hole through the thickness of the wall: both sides face each other across the
    // opening and the top faces down.
    for (const Opening& opening : openings) {
        const float s = opening.start, e = opening.end, b = opening.bottom, top = opening.top;
        list.add_quad(at(s, b, 0), at(s, top, 0), at(s, top, t), at(s, b, t), kWhite, Vec3{u.x, 0.0f, u.y});
        list.add_quad(at(e, b, 0), at(e, top, 0), at(e, top, t), at(e, b, t), kWhite, Vec3{-u.x, 0.0f, -u.y});
        list.add_quad(at(s, top, 0), at(e, top, 0), at(e, top, t), at(s, top, t), kWhite,
                      Vec3{0.0f, -1.0f, 0.0f});
        // An opening that starts at the ground has no sill; the underside of the wall is
        // interrupted there instead.
        if (b > 1e-4f) {
            list.add_quad(at(s, b, 0), at(e, b, 0), at(e, b, t), at(s, b, t), kWhite, Vec3{0.0f, 1.0f, 0.0f});
        }
    }
    const float s0 = outer_span.x, s1 = outer_span.y, i0 = inner_span.x, i1 = inner_span.y;
    // The top is a trapezoid, as the outer and inner faces may differ in length at the corners.
    list.add_quad(at(s0, height, 0), at(s1, height, 0), at(i1, height, t), at(i0, height, t), kWhite,
                  Vec3{0.0f, 1.0f, 0.0f});
    std::vector<std::pair<float, float>> floor_gaps;
    for (const Opening& opening : openings) {
        if (opening.bottom <= 1e-4f) floor_gaps.emplace_back(opening.start, opening.end);
    }
    // The strip below is laid from left to right, so the gaps must come in that order.
    std::stable_sort(floor_gaps.begin(), floor_gaps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const Vec3 down{0.0f, -1.0f, 0.0f};
    // The outer and inner starts differ at a mitred corner but agree after a gap, since an opening
    // goes straight through. Spans 0 to 8 and 0.3 to 7.7 with a door from 3.4 to 4.6 give one
    // strip ending at 3.4 and another starting at 4.6.
    float co = s0, ci = i0;
    for (const auto& [gap_start, gap_end] : floor_gaps) {
        list.add_quad(at(co, 0, 0), at(gap_start, 0, 0), at(gap_start, 0, t), at(ci, 0, t), kWhite, down);
        co = ci = gap_end;
    }
    list.add_quad(at(co, 0, 0), at(s1, 0, 0), at(i1, 0, t), at(ci, 0, t), kWhite, down);
}

const GeneratorOp& building_shell_op() {
    // Built on the first call and kept until the program ends, so the returned reference can be
    // stored.
    static const BuildingShellOp op;
    return op;
}

}  // namespace zerel
