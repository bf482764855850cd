// The body of object.arrange: align, distribute, drop to the surface below and
// snap to a grid, all by pure translation computed from the scene as it stood
// before the command.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "core/math/ray.h"
#include "core/records/value/argument_enums.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "editor/app/editor_app.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/edit/id_list.h"

namespace zerel {

namespace {

// Moves entities by a world-space offset computed per entity, without touching rotation or scale.
// The handler resolves the ids, reduces them to top-level entities and gathers their bounds, then
// one routine per action fills a list of offsets. The top-level ids, bounds, offsets and parent
// matrices are parallel arrays, so one position means the same entity in each. No object moves
// until all offsets and parent matrices are known, which keeps the result independent of the order
// in which entities are handled.
enum class ArrangeKind : uint8_t { Align, Distribute, Drop, Snap };

// Only some fields matter for each kind: axis for align and distribute, mode and to_selection for
// align, step for snap. The axis indexes a vector, so 0, 1 and 2 are x, y and z.
struct ArrangeRequest {
    ArrangeKind kind = ArrangeKind::Align;
    int axis = 1;
    ArrangeMode mode = ArrangeMode::Center;
    bool to_selection = false;
    float step = 0.0f;
};

Result<ArrangeRequest> read_request(const EditorApp& app, const JsonValue& arguments) {
    const JsonValue* action = argument(arguments, "action");
    if (action == nullptr || action->kind() != JsonValue::Kind::kString) return Error("Missing action");
    const std::string& name = action->as_string();
    ArrangeRequest request;
    if (name == "align") {
        request.kind = ArrangeKind::Align;
        request.axis = ZEREL_TRY(parse_axis(arguments));
        if (const JsonValue* mode = argument(arguments, "mode"))
            request.mode = ZEREL_TRY(read_arrange_mode_value(*mode));
        const std::optional<std::string_view> to = optional_text(arguments, "to");
        // Anything but "selection", including no value, aligns to the primary entity's box.
        request.to_selection = to && *to == "selection";
    } else if (name == "distribute") {
        request.kind = ArrangeKind::Distribute;
        request.axis = ZEREL_TRY(parse_axis(arguments));
    } else if (name == "drop_to_ground") {
        request.kind = ArrangeKind::Drop;
    } else if (name == "snap_to_grid") {
        request.kind = ArrangeKind::Snap;
        // The editor's own snap step is the default, and it also stays in force when the given
        // step is not a number.
        request.step = app.snap.move_step;
        if (const JsonValue* step = argument(arguments, "step")) {
            if (std::optional<double> number = json_number(*step)) {
                request.step = static_cast<float>(*number);
                // Tested after the narrowing to float, because a tiny positive double such as
                // 1e-60 becomes 0 and would then be divided by when snapping.
                if (!std::isfinite(request.step) || !(request.step > 0.0f))
                    return Error("step must be positive");
            }
        }
    } else {
        return make_error("Unknown arrange action {}", name);
    }
    return request;
}

// Needs at least one box, since the result starts from the first.
Aabb united(std::span<const Aabb> boxes) {
    Aabb all = boxes.front();
    for (const Aabb& box : boxes) {
        for (int axis = 0; axis < 3; ++axis) {
            all.min[axis] = std::min(all.min[axis], box.min[axis]);
            all.max[axis] = std::max(all.max[axis], box.max[axis]);
        }
    }
    return all;
}

// The walk from the last requested id: a top-level id, or the first top-level
// entity among an id's ancestors; the last top-level entity otherwise.
size_t primary_position(const Scene& scene, const IdIndex& index, std::span<const uint32_t> requested,
                        std::span<const uint32_t> top) {
    std::unordered_map<uint32_t, size_t> position;
    for (size_t i = 0; i < top.size(); ++i) position.emplace(top[i], i);
    // Goes backwards because the last requested id has precedence. If B is requested last but is a
    // child of A, and only A is top-level, the lookup of B fails and its ancestors lead to A's
    // position.
    for (auto it = requested.rbegin(); it != requested.rend(); ++it) {
        if (auto found = position.find(*it); found != position.end()) return found->second;
        // An id that names no object is passed over, and the one requested before it gets its
        // turn.
        if (!index.contains(*it)) continue;
        std::optional<size_t> first;
        for (uint32_t ancestor : scene.ancestors(*it, index)) {
            if (auto found = position.find(ancestor); found != position.end())
                first = first ? std::min(*first, found->second) : found->second;
        }
        if (first) return *first;
    }
    // `top` must not be empty, or this would wrap around; the handler returns an error before that
    // can happen.
    return top.size() - 1;
}

float centre(const Aabb& box, int axis) { return 0.5f * (box.min[axis] + box.max[axis]); }

// Writes only the chosen axis, so the other two stay 0. With a reference from 2 to 6 and a box
// from 0 to 2, Min gives 2, Max gives 4 and Center gives 4 - 1 = 3. The reference entity itself
// gets 0 in each mode.
void align_deltas(const ArrangeRequest& request, const Aabb& reference, std::span<const Aabb> bounds,
                  std::vector<Vec3>& deltas) {
    const int a = request.axis;
    for (size_t i = 0; i < bounds.size(); ++i) {
        const Aabb& b = bounds[i];
        switch (request.mode) {
            case ArrangeMode::Min:
                deltas[i][a] = reference.min[a] - b.min[a];
                break;
            case ArrangeMode::Max:
                deltas[i][a] = reference.max[a] - b.max[a];
                break;
            case ArrangeMode::Center:
                deltas[i][a] = 0.5f * (reference.min[a] + reference.max[a]) - 0.5f * (b.min[a] + b.max[a]);
                break;
        }
    }
}

void distribute_deltas(int axis, std::span<const Aabb> bounds, std::vector<Vec3>& deltas) {
    const size_t n = bounds.size();
    // The two outermost entities stay in place, so with fewer than three there is nothing to
    // spread and the offsets remain 0.
    if (n < 3) return;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts positions, not boxes, so that bounds and deltas keep matching the top-level ids.
    // Entities with equal centres keep their given order.
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
        return total_order_less(centre(bounds[l], axis), centre(bounds[r], axis));
    });
    const float first = centre(bounds[order.front()], axis);
    const float last = centre(bounds[order.back()], axis);
    const float spacing = (last - first) / static_cast<float>(n - 1);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        // Centres at 0, 1 and 10 give a spacing of 5, so the middle one moves by 4 and the ends by
        // 0. Centres are spaced evenly, not the gaps between boxes, which differ when sizes do.
        deltas[i][axis] = first + spacing * static_cast<float>(k) - centre(bounds[i], axis);
    }
}

// Both visibility flags must hold, the world entry's and the object's own. Empties, decals, locked
// and collision-only objects are ignored even when they lie directly below.
bool is_surface(const Object& object, const WorldEntry& world) {
    return world.visible && object.visible && !object.collision_only &&
           object.primitive != PrimitiveKind::Empty && !object.decal && !object.locked;
}

void drop_deltas(const Scene& scene, std::span<const uint32_t> top, std::span<const Aabb> bounds,
                 std::vector<Vec3>& deltas) {
    const std::vector<WorldEntry> world = scene.world_matrices();
    // Which entity of `top` each object is (or is under), found once: an entity is no surface for
    // itself, and walking each one's subtree again would cost a pass over the scene per entity.
    const IdIndex index = Scene::index_by_id(scene.objects);
    std::unordered_map<uint32_t, size_t> top_position;
    for (size_t i = 0; i < top.size(); ++i) top_position.emplace(top[i], i);
    constexpr size_t kNoOwner = std::numeric_limits<size_t>::max();
    // The unowned mark cannot equal a position in `top`, so such an object is a possible surface
    // for every dropped entity.
    std::vector<size_t> owner(scene.objects.size(), kNoOwner);
    for (size_t k = 0; k < scene.objects.size(); ++k) {
        const uint32_t id = scene.objects[k].id;
        if (auto found = top_position.find(id); found != top_position.end()) {
            owner[k] = found->second;
            continue;
        }
        for (uint32_t ancestor : scene.ancestors(id, index)) {
            if (auto found = top_position.find(ancestor); found != top_position.end()) {
                owner[k] = found->second;
                break;
            }
        }
    }
    const Vec3 down{0.0f, -1.0f, 0.0f};
    for (size_t i = 0; i < top.size(); ++i) {
        const Aabb& b = bounds[i];
        const float top_y = b.max.y;
        // The ray starts at the centre of the box's top face, not its bottom. An entity partly
        // sunk into a floor therefore still finds it and is lifted: a box from 0 to 2 with a floor
        // at 0.5 moves up by 0.5.
        const Vec3 origin{0.5f * (b.min.x + b.max.x), top_y, 0.5f * (b.min.z + b.max.z)};
        std::optional<float> best;
        auto consider = [&](const std::optional<ShapeHit>& hit) {
            if (hit && (!best || total_order_less(hit->t, *best))) best = hit->t;
        };
        for (size_t k = 0; k < scene.objects.size(); ++k) {
            const Object& object = scene.objects[k];
            // Skips the entity's own subtree, which would otherwise catch the ray at once. Other
            // entities being dropped do count, at the heights they had before the command.
            if (owner[k] == i || !is_surface(object, world[k])) continue;
            const Mat4& matrix = world[k].matrix;
            // The base shape is tested when it is drawn or when there are no instances; each
            // instance is then tested with its own matrix applied inside the object's.
            if (object.draw_base || object.instances.empty())
                consider(ray_hit_shape(object, matrix, origin, down));
            for (const Instance& instance : object.instances)
                consider(ray_hit_shape(object, matrix * instance_matrix(instance), origin, down));
        }
        std::optional<float> surface;
        if (best) {
            // The ray direction has length 1, so the hit parameter is a distance. For a box from 5
            // to 7 and a hit at 6, the surface is at 1 and the entity moves by 1 - 5 = -4.
            surface = top_y - *best;
        } else if (scene.ground.enabled) {
            const float diff = scene.ground.height - top_y;
            // The ground plane is a fallback for when no object was hit. It counts only at or
            // below the box's top and less than 10000 units down; otherwise the entity stays where
            // it is.
            if (diff <= 0.0f && diff > -10000.0f) surface = top_y + diff;
        }
        if (surface) deltas[i].y = *surface - b.min.y;
    }
}

// An object without a parent, or whose parent's matrix cannot be found, is treated as placed
// directly in the world.
Mat4 parent_matrix(const Scene& scene, const IdIndex& index, const Object& object) {
    if (!object.parent) return Mat4::identity();
    return scene.world_matrix(*object.parent, index).value_or(Mat4::identity());
}

// Halves away from zero.
float snapped(float value, float step) { return step * std::round(value / step) - value; }

}  // namespace

Result<JsonValue> object_arrange_handler(EditorApp& app, Scene& scene, const JsonValue& arguments) {
    std::vector<uint32_t> requested;
    if (argument(arguments, "ids")) {
        requested = ZEREL_TRY(parse_entity_ids(arguments));
    } else {
        // The spawn marker can sit in the selection without being meant for arranging, so a
        // selection of nothing else gives the same error as an empty one.
        for (uint32_t id : app.selection)
            if (id != kPlayerSpawnMarker) requested.push_back(id);
        if (requested.empty()) return Error("Give ids or select entities");
    }
    const ArrangeRequest request = ZEREL_TRY(read_request(app, arguments));
    // Stays valid to the end of the command, because only positions change and no object is added
    // or removed.
    const IdIndex index = Scene::index_by_id(scene.objects);
    // Children follow their parent, so moving both a parent and its child would shift the child
    // twice.
    const std::vector<uint32_t> top = scene.top_level_ids(requested, index);
    if (top.empty()) return make_error("No entity among {}", bracketed_ids(requested));

    std::vector<Aabb> bounds;
    bounds.reserve(top.size());
    const std::vector<std::optional<Aabb>> found = scene.entity_bounds(top);
    for (size_t i = 0; i < top.size(); ++i) {
        const Object& object = scene.objects[index.at(top[i])];
        bounds.push_back(found[i].value_or(Aabb{object.transform.position, object.transform.position}));
    }
    std::vector<Vec3> deltas(top.size(), Vec3{0.0f, 0.0f, 0.0f});
    switch (request.kind) {
        case ArrangeKind::Align: {
            const Aabb reference = request.to_selection
                                       ? united(bounds)
                                       : bounds[primary_position(scene, index, requested, top)];
            align_deltas(request, reference, bounds, deltas);
            break;
        }
        case ArrangeKind::Distribute:
            distribute_deltas(request.axis, bounds, deltas);
            break;
        case ArrangeKind::Drop:
            drop_deltas(scene, top, bounds, deltas);
            break;
        case ArrangeKind::Snap:
            for (size_t i = 0; i < top.size(); ++i) {
                const Object& object = scene.objects[index.at(top[i])];
                const Vec3 p =
                    transform_to_world(object.transform, parent_matrix(scene, index, object)).position;
                // Snaps the entity's world position, not its box. At 1.3 with a step of 0.5, 1.3 /
                // 0.5 = 2.6 rounds to 3, which gives 1.5 and an offset of 0.2.
                for (int axis = 0; axis < 3; ++axis) deltas[i][axis] = snapped(p[axis], request.step);
            }
            break;
    }

    // Parent matrices come from the scene before any move.
    std::vector<Mat4> parents;
    parents.reserve(top.size());
    for (uint32_t id : top) parents.push_back(parent_matrix(scene, index, scene.objects[index.at(id)]));
    JsonArray moved;
    for (size_t i = 0; i < top.size(); ++i) {
        const Vec3 d = deltas[i];
        // Compares the squared length, so moves of about 1e-6 units or less are dropped and the
        // entity is not listed as moved. The negated form also skips an offset containing NaN.
        if (!(d.x * d.x + d.y * d.y + d.z * d.z > 1e-12f)) continue;
        Object& object = scene.objects[index.at(top[i])];
        // Offsets are in world space but positions are stored relative to the parent. Under a
        // parent scaled by 2, a world offset of 4 becomes a local one of 2.
        const Vec3 local = transform_vector(inverse(parents[i]), d);
        object.transform.position = object.transform.position + local;
        moved.emplace_back(top[i]);
    }
    // Moving nothing is not an error: the user sees a message and the caller gets an empty list.
    if (moved.empty()) app.set_status_message_with_kind(editor::ToastKind::Information, "Nothing moved");
    JsonMap answer;
    answer.insert_or_assign("moved", std::move(moved));
    return JsonValue(std::move(answer));
}

}  // namespace zerel
