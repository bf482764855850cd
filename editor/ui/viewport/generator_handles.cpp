// Generator handle sets, their hit test and the values their drags write.
#include "editor/ui/viewport/generator_handles.h"

#include <cmath>

#include "editor/command/argument_readers.h"
#include "editor/ui/viewport/gizmo.h"
#include "editor/ui/viewport/view_geometry.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {

namespace {

// Turns a generator node's JSON parameters into draggable points in node space, and turns dragged
// points back into JSON. generator_parameter_handles builds the set with the node's world matrix,
// and the hit test projects those points to the screen and passes matrix and node id along with
// the handle it finds. Dragging and inserting work on copies of a parameter map and return the
// result, so nothing here writes to the scene. Placement and drag must stay inverse to each other,
// or a handle would not stay where it is dropped.
std::optional<double> number_of(const JsonValue* value) { return value ? json_number(*value) : std::nullopt; }

// A missing or unreadable parameter counts as 0, so callers have to test or clamp what they get.
float float_param(const JsonMap& params, std::string_view name) {
    return static_cast<float>(number_of(params.find(name)).value_or(0.0));
}

// The cast cuts fractions toward zero: 3.9 reads as 3.
int64_t int_param(const JsonMap& params, std::string_view name) {
    return static_cast<int64_t>(number_of(params.find(name)).value_or(0.0));
}

// Elements after the third are ignored. One unreadable element rejects the whole array, so no
// half-filled vector gets out.
std::optional<Vec3> vec3_of(const JsonValue* value) {
    if (!value || value->kind() != JsonValue::Kind::kArray || value->as_array().size() < 3)
        return std::nullopt;
    Vec3 v;
    for (int i = 0; i < 3; ++i) {
        std::optional<double> n = number_of(&value->as_array()[static_cast<size_t>(i)]);
        if (!n) return std::nullopt;
        v[i] = static_cast<float>(*n);
    }
    return v;
}

Vec3 vec3_param(const JsonMap& params, std::string_view name) {
    return vec3_of(params.find(name)).value_or(Vec3{});
}

// A malformed entry becomes the origin instead of being dropped. Positions in the result therefore
// match positions in the JSON array, which Point handles and insertions rely on as indices.
std::vector<Vec3> points_param(const JsonMap& params, std::string_view name) {
    std::vector<Vec3> points;
    const JsonValue* list = params.find(name);
    if (!list || list->kind() != JsonValue::Kind::kArray) return points;
    for (const JsonValue& entry : list->as_array()) points.push_back(vec3_of(&entry).value_or(Vec3{}));
    return points;
}

const Object* find_node(const Scene& scene, uint32_t id) {
    for (const Object& object : scene.objects)
        if (object.id == id) return &object;
    return nullptr;
}

JsonValue point_value(Vec3 p) {
    return JsonValue(JsonArray{rounded_value(p.x), rounded_value(p.y), rounded_value(p.z)});
}

}  // namespace

// Offset and Radius compare by kind alone because a set holds at most one of them. The position is
// left out, so a handle stays the same one while it moves.
bool GeneratorHandle::same_handle(const GeneratorHandle& other) const {
    if (kind != other.kind) return false;
    if (kind == GeneratorHandleKind::Corner) return corner == other.corner;
    if (kind == GeneratorHandleKind::Point) return param == other.param && index == other.index;
    return true;
}

std::optional<GeneratorHandleSet> generator_parameter_handles(const Scene& scene,
                                                              std::span<const uint32_t> selection,
                                                              bool playing) {
    if (selection.empty() || playing || selection.back() == kPlayerSpawnMarker) return std::nullopt;
    const Object* node = find_node(scene, selection.back());
    if (!node || !node->generator || node->generator->frozen) return std::nullopt;
    const Result<const GeneratorOp*> op = find_generator_op(node->generator->op);
    if (!op.ok()) return std::nullopt;
    const JsonMap& params = node->generator->params;
    const std::string& name = node->generator->op;
    GeneratorHandleSet set;
    set.id = node->id;
    if (name == "array") {
        const int64_t count = int_param(params, "count");
        // The handle sits on the last copy: count 5 with offset (2, 0, 0) puts it at (8, 0, 0).
        // The factor is at least 1, so with a count of 0 or 1 it sits one offset away instead of
        // on the node's origin.
        set.handles.push_back(
            {GeneratorHandleKind::Offset,
             {},
             0,
             {},
             vec3_param(params, "offset") * static_cast<float>(std::max<int64_t>(count - 1, 1))});
    } else if (name == "radial") {
        // Placed on the node's +z axis, though a drag measures the distance from the origin in any
        // horizontal direction.
        set.handles.push_back(
            {GeneratorHandleKind::Radius, {}, 0, {}, {0.0f, 0.0f, float_param(params, "radius")}});
    } else if (name == "scatter_area" || name == "scatter_surface") {
        const float sx = float_param(params, "size_x"), sz = float_param(params, "size_z");
        // With a size of zero the corners would fall together, so both must be positive. Sizes 4
        // and 6 put the corner (-1, 1) at (-2, 0, 3).
        if (sx > 0.0f && sz > 0.0f) {
            constexpr Vec2 kCorners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (Vec2 c : kCorners)
                set.handles.push_back(
                    {GeneratorHandleKind::Corner, c, 0, {}, {c.x * sx * 0.5f, 0.0f, c.y * sz * 0.5f}});
        }
    }
    // Runs for every op, so the points handles come on top of any handle added above.
    for (const ParamSpec& spec : (*op)->params()) {
        if (spec.kind.type != ParamType::Points) continue;
        const std::vector<Vec3> points = points_param(params, spec.name);
        for (size_t i = 0; i < points.size(); ++i)
            set.handles.push_back({GeneratorHandleKind::Point, {}, i, spec.name, points[i]});
    }
    const std::optional<Mat4> world = scene.world_matrix(node->id);
    if (!world) return std::nullopt;
    set.world = *world;
    return set;
}

std::optional<GeneratorHandleHit> generator_handle_under_pointer(std::optional<Vec2> pointer,
                                                                 const std::optional<GeneratorHandleSet>& set,
                                                                 const OrbitCamera& camera,
                                                                 const ScreenRect& rect) {
    if (!pointer || !set) return std::nullopt;
    const Mat4 view_projection = view_projection_for(camera, rect);
    std::optional<GeneratorHandleHit> best;
    float best_distance = 0.0f;
    for (const GeneratorHandle& handle : set->handles) {
        const std::optional<Vec2> screen =
            project_to_screen(view_projection, rect, transform_point(set->world, handle.position));
        if (!screen) continue;
        const float d = distance(*screen, *pointer);
        // Written as a negation so that a NaN distance is skipped too.
        if (!(d < kGeneratorHandleReach)) continue;
        if (!best || total_order_less(d, best_distance)) {
            best = GeneratorHandleHit{handle, set->world, set->id};
            best_distance = d;
        }
    }
    return best;
}

std::optional<std::string> generator_edit_points(const Scene& scene, uint32_t id) {
    const Object* node = find_node(scene, id);
    if (!node || !node->generator) return std::nullopt;
    const Result<const GeneratorOp*> op = find_generator_op(node->generator->op);
    if (!op.ok()) return std::nullopt;
    for (const ParamSpec& spec : (*op)->params())
        if (spec.kind.type == ParamType::Points) return spec.name;
    return std::nullopt;
}

// Works in node space, so height is measured along the node's own y axis. With a local origin y of
// 5, a direction y of -1 and height 1, t is 4.
std::optional<Vec3> pointer_on_horizontal_plane(const Ray& world_ray, const Mat4& node_world, float height) {
    const Ray local = local_ray(node_world, world_ray);
    // A ray almost parallel to the plane would meet it extremely far away. This negated test and
    // the one on t also turn away NaN; a plane behind the ray or at its origin gives nothing.
    if (!(std::fabs(local.direction.y) >= 1e-6f)) return std::nullopt;
    const float t = (height - local.origin.y) / local.direction.y;
    if (!(t > 0.0f)) return std::nullopt;
    return local.origin + local.direction * t;
}

// JSON has no way to write NaN or infinity, hence the null. 1.236 becomes 123.6, then 124, then
// 1.24.
JsonValue rounded_value(double value) {
    if (!std::isfinite(value)) return JsonValue(nullptr);
    return JsonValue(std::round(value * 100.0) / 100.0);
}

// Starts from the parameters at the beginning of the drag, not from the last result, so repeated
// calls with a moving point do not add up.
JsonMap dragged_generator_params(const GeneratorHandleDrag& drag, Vec3 p, bool count_mode) {
    JsonMap params = drag.start_params;
    const double x = p.x, z = p.z;
    switch (drag.kind) {
        case GeneratorHandleKind::Offset: {
            const Vec3 offset = vec3_param(drag.start_params, "offset");
            const int64_t count = int_param(drag.start_params, "count");
            const double offset_length = length(offset);
            // The offset's length is the divisor below; when it is almost zero, count mode falls
            // back to changing the offset.
            if (count_mode && offset_length > 0.001) {
                // Only x and z come from the point; the drag's fixed height supplies y.
                const double reach = std::sqrt(x * x + double(drag.height) * drag.height + z * z);
                // The first copy sits at the origin, hence the + 1: a reach of 7.2 with offset
                // length 2 gives round(3.6) + 1 = 5 copies.
                const double copies = std::clamp(std::round(reach / offset_length) + 1.0, 1.0, 20000.0);
                params.insert_or_assign("count", JsonValue(static_cast<uint64_t>(copies)));
            } else {
                // Undoes the factor used when the handle was placed: count 5 and x 8 give an
                // offset x of 2. The offset's y is kept, only rounded.
                const double n = static_cast<double>(std::max<int64_t>(count - 1, 1));
                params.insert_or_assign("offset",
                                        JsonValue(JsonArray{rounded_value(x / n), rounded_value(offset.y),
                                                            rounded_value(z / n)}));
            }
            break;
        }
        case GeneratorHandleKind::Radius:
            params.insert_or_assign("radius", rounded_value(std::min(std::hypot(x, z), 10000.0)));
            break;
        case GeneratorHandleKind::Corner:
            // A corner lies half a size from the centre, so x = -2 gives size_x 4, and the sign
            // does not matter. The floor of 0.1 keeps the sizes positive, without which the corner
            // handles would vanish.
            params.insert_or_assign("size_x", rounded_value(std::max(2.0 * std::fabs(x), 0.1)));
            params.insert_or_assign("size_z", rounded_value(std::max(2.0 * std::fabs(z), 0.1)));
            break;
        case GeneratorHandleKind::Point: {
            JsonValue* list = params.find(drag.param);
            // The list belongs to the copy and is edited in place. A missing list or an index past
            // its end returns the start parameters unchanged.
            if (!list || list->kind() != JsonValue::Kind::kArray || list->as_array().size() <= drag.index)
                break;
            JsonValue& entry = list->as_array()[drag.index];
            if (entry.kind() != JsonValue::Kind::kArray || entry.as_array().size() < 3) break;
            // Checked in full before the first write, so a point is never left half changed. Its y
            // stays as it was.
            for (size_t i = 0; i < 3; ++i)
                if (!entry.as_array()[i].is_number()) return params;
            entry.as_array()[0] = rounded_value(x);
            entry.as_array()[2] = rounded_value(z);
            break;
        }
    }
    return params;
}

// Must keep the same index rule as insert_generator_point, or the height reported here would
// differ from the one stored. With 3 points and active 1 the new index is 2 and the height is that
// of point 1.
float insertion_height(const JsonMap& params, const std::string& name, std::optional<size_t> active) {
    const std::vector<Vec3> points = points_param(params, name);
    const size_t index = active && *active < points.size() ? *active + 1 : points.size();
    return index > 0 ? points[index - 1].y : 0.0f;
}

InsertedPoint insert_generator_point(const JsonMap& params, const std::string& name,
                                     std::optional<size_t> active, Vec3 p) {
    const std::vector<Vec3> points = points_param(params, name);
    const size_t index = active && *active < points.size() ? *active + 1 : points.size();
    const float height = index > 0 ? points[index - 1].y : 0.0f;
    InsertedPoint result{params, index};
    JsonValue* list = result.params.find(name);
    // A parameter that is missing or not a list starts as an empty one; the index is then 0 and
    // the height 0.
    if (!list || list->kind() != JsonValue::Kind::kArray)
        list = &result.params.insert_or_assign(name, JsonArray{});
    JsonArray& array = list->as_array();
    const JsonValue value = point_value({p.x, height, p.z});
    if (array.size() < index) {
        result.index = array.size();
        array.push_back(value);
    } else {
        array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), value);
    }
    return result;
}

}  // namespace zerel::editor
