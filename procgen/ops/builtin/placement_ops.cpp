// The grid, array and radial ops.
#include "procgen/ops/builtin/placement_ops.h"

#include <algorithm>
#include <cmath>

#include "procgen/ops/builtin/builtin_op.h"

namespace zerel {

namespace {

// Turns parameters into lists of keyed transforms: a lattice, a straight row or a circle. Each op
// declares ranges and defaults in params; its evaluate calls the matching placements function and
// passes the list to placement_output. Of those three functions only the grid's takes the
// request's seed and can return an error. Keys are built from item indices, so an item keeps its
// key when a count grows.
JsonValue vec3_default(double x, double y, double z) {
    return JsonValue(JsonArray{JsonValue(x), JsonValue(y), JsonValue(z)});
}

Placement placed_at(std::string key, Vec3 position, Vec3 rotation = {}, Vec3 scale = {1.0f, 1.0f, 1.0f}) {
    return Placement{std::move(key), Transform{position, rotation, scale}};
}

class GridOp final : public BuiltinOp {
public:
    GridOp() : BuiltinOp("grid", "Grid", "Copies on a 3D lattice with optional horizontal jitter") {}
    std::vector<ParamSpec> params() const override {
        return {
            source_param(),
            output_mode_param(),
            ParamSpec{ParamKind::integer(1, 1000), JsonValue(4), "count_x", "Count X", "Copies along X"},
            ParamSpec{ParamKind::integer(1, 1000), JsonValue(1), "count_y", "Count Y", "Layers along Y"},
            ParamSpec{ParamKind::integer(1, 1000), JsonValue(4), "count_z", "Count Z", "Copies along Z"},
            ParamSpec{ParamKind::vec3(0.0, 10000.0), vec3_default(2.0, 2.0, 2.0), "spacing", "Spacing",
                      "Distance between neighbours per axis, meters"},
            ParamSpec{ParamKind::real(0.0, 100.0, 0.05), JsonValue(0.0), "jitter", "Jitter",
                      "Random X/Z offset per copy, meters"},
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        std::vector<Placement> placements = ZEREL_TRY(grid_placements(params, request.seed));
        return placement_output(request, params, std::move(placements));
    }
};

class ArrayOp final : public BuiltinOp {
public:
    ArrayOp()
        : BuiltinOp("array", "Array",
                    "Copies in a row: item n is offset n times, rotated n steps and scaled by scale_step^n") {
    }
    std::vector<ParamSpec> params() const override {
        return {
            source_param(),
            output_mode_param(),
            ParamSpec{ParamKind::integer(1, 20000), JsonValue(5), "count", "Count", "Number of copies"},
            ParamSpec{ParamKind::vec3(-10000.0, 10000.0), vec3_default(2.0, 0.0, 0.0), "offset", "Offset",
                      "Translation between neighbours, meters"},
            ParamSpec{ParamKind::vec3(-360.0, 360.0), vec3_default(0.0, 0.0, 0.0), "rotation_step",
                      "Rotation step °", "Rotation added per item, degrees"},
            ParamSpec{ParamKind::vec3(0.1, 10.0), vec3_default(1.0, 1.0, 1.0), "scale_step", "Scale step",
                      "Scale multiplied per item"},
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        return placement_output(request, params, array_placements(params));
    }
};

class RadialOp final : public BuiltinOp {
public:
    RadialOp()
        : BuiltinOp(
              "radial", "Radial",
              "Copies around a circle or arc; a full circle spaces them evenly, a partial arc includes both "
              "ends") {}
    std::vector<ParamSpec> params() const override {
        return {
            source_param(),
            output_mode_param(),
            ParamSpec{ParamKind::integer(1, 20000), JsonValue(8), "count", "Count", "Number of copies"},
            ParamSpec{ParamKind::real(0.0, 10000.0, 0.1), JsonValue(4.0), "radius", "Radius",
                      "Distance from the node, meters"},
            ParamSpec{ParamKind::real(1.0, 360.0, 1.0), JsonValue(360.0), "arc", "Arc °",
                      "Covered angle, degrees"},
            ParamSpec{ParamKind::boolean(), JsonValue(true), "face_centre", "Face centre",
                      "Turn each copy so its -Z faces the node"},
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        return placement_output(request, params, radial_placements(params));
    }
};

// A missing or non-boolean value reads as false, not as the declared default.
bool flag(const Params& params, std::string_view name) {
    const JsonValue* value = params.find(name);
    return value != nullptr && value->kind() == JsonValue::Kind::kBool && value->as_bool();
}

}  // namespace

ParamSpec source_param() {
    return ParamSpec{ParamKind::entity(), JsonValue(), "source", "Source",
                     "Entity copied to every placement"};
}

ParamSpec output_mode_param() {
    return ParamSpec{ParamKind::choice({"instances", "entities"}), JsonValue("instances"), "mode", "Output",
                     "instances: one instanced entity (one draw); entities: one entity per placement"};
}

// Lays the lattice out from the node rather than centring it: before jitter, item (0, 0, 0) is on
// the node and spacing 2 puts x = 3 at 6 m. Any count of zero or less gives an empty list.
Result<std::vector<Placement>> grid_placements(const Params& params, uint64_t seed) {
    const int64_t cx = params.get_int("count_x");
    const int64_t cy = params.get_int("count_y");
    const int64_t cz = params.get_int("count_z");
    // Three counts at their declared maximum multiply to 10^9, which fits easily; the limit is
    // tested before memory is reserved.
    const int64_t copies = cx * cy * cz;
    if (copies > kMaxGridCopies) return make_error("Grid of {} copies exceeds {}", copies, kMaxGridCopies);
    const Vec3 spacing = params.vec3("spacing");
    const float jitter = params.get_float("jitter");
    std::vector<Placement> placements;
    // The clamp keeps a negative product from becoming a huge size_t.
    placements.reserve(static_cast<size_t>(std::max<int64_t>(copies, 0)));
    for (int64_t y = 0; y < cy; ++y) {
        for (int64_t z = 0; z < cz; ++z) {
            for (int64_t x = 0; x < cx; ++x) {
                // Layer 0 leaves out y, so a single-layer grid keeps its keys when layers are
                // added: (1, 0, 2) is x1.z2 and (1, 1, 2) is x1.y1.z2.
                std::string key = y == 0 ? fmt::format("x{}.z{}", x, z) : fmt::format("x{}.y{}.z{}", x, y, z);
                Vec3 position{static_cast<float>(x) * spacing.x, static_cast<float>(y) * spacing.y,
                              static_cast<float>(z) * spacing.z};
                if (jitter > 0.0f) {
                    // Seeding from the key rather than the loop position keeps a copy's offset
                    // when the counts change. This has to run before the key is moved into the
                    // placement.
                    const uint64_t stream = item_seed(seed, "grid", key);
                    // Maps a draw from [0, 1) to [-jitter, jitter): 0.75 with jitter 0.4 gives
                    // 0.2. Separate draws keep the X and Z offsets independent.
                    position.x += (2.0f * unit_value(stream_draw(stream, 1)) - 1.0f) * jitter;
                    position.z += (2.0f * unit_value(stream_draw(stream, 2)) - 1.0f) * jitter;
                }
                placements.push_back(placed_at(std::move(key), position));
            }
        }
    }
    return placements;
}

// Computes each item directly from its index, so rounding does not pile up along the row. The
// rotation step does not turn the offset, so the row stays straight.
std::vector<Placement> array_placements(const Params& params) {
    const int64_t count = params.get_int("count");
    const Vec3 offset = params.vec3("offset");
    const Vec3 step = params.vec3("rotation_step");
    const Vec3 scale_step = params.vec3("scale_step");
    const bool unit_scale = scale_step == Vec3{1.0f, 1.0f, 1.0f};
    // The clamp stops long rows from shrinking to zero or reaching infinity: step 2 gives 8 at
    // item 3, while step 10 reaches the cap at item 6 and stays there.
    const auto scaled = [](float base, float i) { return std::clamp(std::pow(base, i), 0.001f, 1000000.0f); };
    std::vector<Placement> placements;
    for (int64_t i = 0; i < count; ++i) {
        const float n = static_cast<float>(i);
        Vec3 scale{1.0f, 1.0f, 1.0f};
        if (!unit_scale) scale = {scaled(scale_step.x, n), scaled(scale_step.y, n), scaled(scale_step.z, n)};
        placements.push_back(placed_at(fmt::format("i{}", i), offset * n, step * n, scale));
    }
    return placements;
}

// Angle 0 lies on +Z and grows toward +X, with every copy at y = 0.
std::vector<Placement> radial_placements(const Params& params) {
    const int64_t count = params.get_int("count");
    const float radius = params.get_float("radius");
    const float arc = params.get_float("arc");
    const bool face_centre = flag(params, "face_centre");
    std::vector<Placement> placements;
    // Returns before the count is used as a divisor.
    if (count <= 0) return placements;
    const float n = static_cast<float>(count);
    // A full circle divides by the count, since an item at 360 would land on the one at 0: 8
    // copies step 45 and end at 315. A partial arc divides by the gaps: 5 copies over 180 also
    // step 45 but end at 180. The max keeps a single copy from dividing by zero.
    const float step = arc >= 360.0f ? arc / n : arc / std::max(n - 1.0f, 1.0f);
    for (int64_t i = 0; i < count; ++i) {
        const float theta = static_cast<float>(i) * step;
        const float radians = theta * kDegreesToRadians;
        const Vec3 position{radius * std::sin(radians), 0.0f, radius * std::cos(radians)};
        // The yaw is the placement angle in degrees, not radians. At angle 0 the copy sits on +Z,
        // where its -Z already points at the node.
        const Vec3 rotation = face_centre ? Vec3{0.0f, theta, 0.0f} : Vec3{0.0f, 0.0f, 0.0f};
        placements.push_back(placed_at(fmt::format("r{}", i), position, rotation));
    }
    return placements;
}

// Each accessor builds its op on first use and keeps it until exit, so pointers to it stay valid.
const GeneratorOp& grid_op() {
    static const GridOp op;
    return op;
}
const GeneratorOp& array_op() {
    static const ArrayOp op;
    return op;
}
const GeneratorOp& radial_op() {
    static const RadialOp op;
    return op;
}

}  // namespace zerel
