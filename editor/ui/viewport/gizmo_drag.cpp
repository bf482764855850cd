// Handle drags: start geometry, the per-kind transform rules and writing the
// results back into the edit scene under each entity's parent.
#include "editor/ui/viewport/gizmo_drag.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "core/math/angles.h"
#include "core/math/quat.h"
#include "core/scene/object_lookup.h"
#include "core/scene/transform_math.h"
#include "editor/ui/viewport/picking.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

namespace {

// Carries a handle drag from the press to each pointer move. begin_gizmo_drag records the start
// transforms, the pivot, the axes and a reference value for the press; update_gizmo_drag measures
// the pointer against that reference and writes start plus change, so rounding and snapping do not
// pile up from call to call. The ring angle is the exception: it is summed over the calls in the
// drag itself. Results are in world space and reach the scene through write_position and
// write_transform, which convert them to the parent's space. When update_gizmo_drag returns false,
// it has written nothing to the scene.
constexpr float kPi = std::numbers::pi_v<float>;

// The step must not be zero, which the callers check first. 1.3 with step 0.5 gives round(2.6) *
// 0.5 = 1.5.
float snapped(float value, float step) { return std::round(value / step) * step; }

// Gives nothing for a ray almost parallel to the plane or a plane behind the ray. Both tests are
// negated so that NaN fails them as well.
std::optional<Vec3> ray_plane(const Ray& ray, Vec3 point, Vec3 normal) {
    const float denom = dot(ray.direction, normal);
    if (!(std::fabs(denom) >= 1e-6f)) return std::nullopt;
    const float t = dot(point - ray.origin, normal) / denom;
    if (!(t >= 0.0f)) return std::nullopt;
    return ray.origin + ray.direction * t;
}

Vec3 rotate(Quat q, Vec3 v) { return rotation_matrix(q) * v; }

// Without a parent, or when its matrix cannot be had, identity makes local and world space the
// same.
Mat4 parent_matrix(const Scene& scene, const Object& object) {
    if (object.parent)
        if (std::optional<Mat4> m = scene.world_matrix(*object.parent)) return *m;
    return Mat4::identity();
}

Object* find_entity(Scene& scene, uint32_t id) {
    for (Object& object : scene.objects)
        if (object.id == id) return &object;
    return nullptr;
}

// Adds only the world-space difference, carried into the parent's space as a vector, so the stored
// rotation and scale are not touched. Under a parent scaled by 2, a world move of 4 changes the
// local position by 2.
void write_position(Scene& scene, uint32_t id, Vec3 target) {
    if (id == kPlayerSpawnMarker) {
        if (scene.player_spawn) scene.player_spawn->position = target;
        return;
    }
    Object* object = find_entity(scene, id);
    if (!object) return;
    const Mat4 parent = parent_matrix(scene, *object);
    const Vec3 current = transform_to_world(object->transform, parent).position;
    object->transform.position =
        object->transform.position + transform_vector(inverse(parent), target - current);
}

// For the spawn only the position and the yaw survive, the latter turned from degrees into
// radians. An entity has its whole local transform replaced.
void write_transform(Scene& scene, uint32_t id, const Transform& world) {
    if (id == kPlayerSpawnMarker) {
        if (!scene.player_spawn) return;
        scene.player_spawn->position = world.position;
        scene.player_spawn->yaw = world.rotation.y * 0.017453292f;
        return;
    }
    Object* object = find_entity(scene, id);
    if (!object) return;
    object->transform = local_under(parent_matrix(scene, *object), world);
}

// Compares sizes without sign, and a tie keeps the lower index: (0.6, -0.8, 0) gives 1.
int dominant_axis(Vec3 v) {
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    return best;
}

// The new rotation of an entity turned by `degrees` about axis index `axis`.
Vec3 rotated_euler(Vec3 start, int axis, bool local, float degrees, Quat q_unit) {
    // Wrapping first lets 360 count as zero too.
    auto zero = [](float v) { return std::fabs(wrap_degrees(v)) < 1e-4f; };
    const bool x0 = zero(start.x), y0 = zero(start.y), z0 = zero(start.z);
    // Marks the turns that amount to adding to one Euler angle. With the angles applied in XYZ
    // order, that holds for a world turn about X and a local turn about Z whatever the others are;
    // the remaining cases need other angles at zero. Start (0, 30, 0) turned 20 degrees about
    // world Y gives (0, 50, 0). The other two angles keep their exact values, where the quaternion
    // path could return a different triple for the same rotation.
    bool single = false;
    if (!local) {
        single = axis == 0 || (axis == 1 && x0 && z0) || (axis == 2 && x0 && y0);
    } else {
        single = (axis == 0 && y0 && z0) || (axis == 1 && x0 && z0) || axis == 2;
    }
    if (single) {
        Vec3 result = start;
        result[axis] = wrap_degrees(start[axis] + degrees);
        return result;
    }
    const Quat start_q = quat_from_euler_degrees(start);
    // A local turn is applied before the start rotation, so it multiplies on the right; a world
    // turn comes after it, on the left.
    const Quat turned = normalize(local ? start_q * q_unit : q_unit * start_q);
    const Vec3 euler = to_degrees(euler_from_rotation_matrix(rotation_matrix(turned)));
    return {wrap_degrees(euler.x), wrap_degrees(euler.y), wrap_degrees(euler.z)};
}

}  // namespace

// Brings an angle into the range above -180 up to and including 180. 190 becomes fmod(370, 360) -
// 180 = -170.
float wrap_degrees(float value) {
    float wrapped = std::fmod(value + 180.0f, 360.0f);
    // fmod keeps the sign of its input: -190 leaves -10, which becomes 350 and then 170.
    if (wrapped < 0.0f) wrapped += 360.0f;
    wrapped -= 180.0f;
    return wrapped == -180.0f ? 180.0f : wrapped;
}

// Finds the spot on the line through point that comes nearest to the ray, in multiples of
// direction. The ray counts as an endless line. From (3, 5, 0) straight down, against the x axis
// through the origin, the result is 3.
std::optional<float> closest_line_parameter(const Ray& ray, Vec3 point, Vec3 direction) {
    const Vec3 w = ray.origin - point;
    const float a = dot(ray.direction, ray.direction), b = dot(direction, direction),
                c = dot(ray.direction, direction);
    const float det = a * b - c * c;
    // det / (a * b) is the squared sine of the angle between the lines, so the first test refuses
    // lines closer to parallel than about 0.06 degrees. The second catches a zero-length
    // direction, where both sides of the first are 0.
    if (b * 1e-6f * a > std::fabs(det) || !(det != 0.0f)) return std::nullopt;
    const float d = dot(ray.direction, w), e = dot(direction, w);
    return (a * e - c * d) / det;
}

std::optional<GizmoDrag> begin_gizmo_drag(const Scene& scene, std::span<const uint32_t> selection,
                                          const OrbitCamera& camera, const GizmoFrame& frame,
                                          GizmoPartKind kind, int axis, Vec3 grab, Vec2 press) {
    if (selection.empty()) return std::nullopt;
    GizmoDrag drag;
    drag.kind = kind;
    drag.axis = axis;
    std::vector<uint32_t> ids;
    for (uint32_t id : scene.top_level_ids(selection)) {
        // The spawn marker has no object behind it; it gets its own entry after the entities.
        if (id == kPlayerSpawnMarker) continue;
        if (std::optional<Transform> world = scene.world_transform(id)) {
            drag.entries.push_back({id, *world});
            ids.push_back(id);
        }
    }
    if (scene.player_spawn &&
        std::find(selection.begin(), selection.end(), kPlayerSpawnMarker) != selection.end())
        drag.entries.push_back(
            {kPlayerSpawnMarker,
             {scene.player_spawn->position, {0.0f, to_degrees(scene.player_spawn->yaw), 0.0f}, {1, 1, 1}}});
    if (drag.entries.empty()) return std::nullopt;
    // The dragged entities and their descendants must not count as a surface under the pointer, or
    // surface placement would set them on themselves.
    for (uint32_t id : scene.with_descendants(ids)) drag.excluded.insert(id);
    drag.pivot = frame.pivot;
    drag.axes = frame.axes;
    drag.local = frame.local;
    drag.start_pointer = press;
    // Height of the pivot above the bottom of the bounds: pivot y 1.5 and bottom 1 give 0.5.
    // Surface placement adds it so that the bottom, not the pivot, rests on the surface.
    if (selection.back() != kPlayerSpawnMarker)
        if (std::optional<Aabb> bounds = scene.entity_bounds(selection.back()))
            drag.lift = frame.pivot.y - bounds->min.y;

    const Ray ray = pointer_ray(camera, frame.rect, press);
    const Vec3 u = frame.axes[axis];
    switch (kind) {
        case GizmoPartKind::Axis:
        case GizmoPartKind::ScaleAxis: {
            const std::optional<float> s = closest_line_parameter(ray, frame.pivot, u);
            if (!s) return std::nullopt;
            // The start parameter later divides the current one, so a press almost at the pivot
            // would make the scale leap. With a handle length of 2, anything nearer than 0.1 is
            // refused.
            if (kind == GizmoPartKind::ScaleAxis && std::fabs(*s) < 0.05f * frame.length) return std::nullopt;
            drag.start_param = *s;
            break;
        }
        case GizmoPartKind::Plane: {
            const std::optional<Vec3> hit = ray_plane(ray, frame.pivot, u);
            if (!hit) return std::nullopt;
            drag.start_point = *hit;
            break;
        }
        case GizmoPartKind::Ring: {
            // Seen nearly from the side, the ring's plane gives hit points that jump with tiny
            // pointer moves. Such a drag is measured along the ring's screen tangent instead, and
            // the choice holds until the drag ends.
            drag.edge_on = std::fabs(dot(ray.direction, u)) < 0.2f;
            Vec3 reference = grab - frame.pivot;
            if (!drag.edge_on) {
                // The pressed point replaces the grabbed vertex as the zero direction, so the
                // angle starts at 0 rather than at the gap between the two.
                if (std::optional<Vec3> hit = ray_plane(ray, frame.pivot, u)) {
                    Vec3 v = *hit - frame.pivot;
                    // Removes what rounding leaves along the axis, so the reference lies in the
                    // ring's plane.
                    v = v - u * dot(v, u);
                    if (dot(v, v) > 1e-12f) reference = v;
                }
            }
            drag.ring_reference = reference;
            // Points the way the grabbed spot moves for a positive angle. Its projection gives the
            // sign and direction for edge-on drags.
            const Vec3 turn = cross(u, reference);
            const Vec3 tangent = dot(turn, turn) > 0.0f ? normalize(turn) : Vec3{};
            const std::optional<Vec2> a = project_to_screen(frame.view_projection, frame.rect, grab);
            const std::optional<Vec2> b =
                project_to_screen(frame.view_projection, frame.rect, grab + tangent * (frame.length * 0.1f));
            // Without two distinct screen points there is no direction to normalise, and the
            // division would be by zero.
            if (a && b && distance(*a, *b) > 0.0f)
                drag.screen_tangent = (*b - *a) * (1.0f / distance(*a, *b));
            const std::optional<Vec2> p = project_to_screen(frame.view_projection, frame.rect, frame.pivot);
            // Projects one ring radius along a horizontal direction taken from the camera's yaw.
            // An arc of one radian is one radius long, so its length in pixels is the pixels per
            // radian; the floor of 1 keeps the later division tame.
            const std::optional<Vec2> q = project_to_screen(
                frame.view_projection, frame.rect,
                frame.pivot + Vec3{std::cos(camera.yaw), 0.0f, -std::sin(camera.yaw)} * frame.length);
            if (p && q) drag.pixels_per_radian = std::max(distance(*p, *q), 1.0f);
            break;
        }
        case GizmoPartKind::ScaleUniform:
        case GizmoPartKind::None:
            break;
    }
    return drag;
}

bool update_gizmo_drag(GizmoDrag& drag, Scene& scene, const SnapSettings& snap, const DragInput& input) {
    const Ray& ray = input.ray;
    const Vec3 u = drag.axes[drag.axis];
    switch (drag.kind) {
        case GizmoPartKind::Axis: {
            const std::optional<float> param = closest_line_parameter(ray, drag.pivot, u);
            if (!param) return false;
            float s = *param - drag.start_param;
            const bool snapping = input.snap && snap.move_step > 0.0f;
            // A local drag snaps the distance moved, a world drag the coordinate reached. From
            // pivot x 0.3, a move of 0.9 with step 0.5 ends at 1.3 in local space and at 1.0 in
            // world space.
            if (snapping && drag.local) s = snapped(s, snap.move_step);
            Vec3 target = drag.pivot + u * s;
            if (snapping && !drag.local) {
                const int k = dominant_axis(u);
                target[k] = snapped(target[k], snap.move_step);
            }
            // All entries share the pivot's change, so a group keeps its spacing and only the
            // pivot lands on the grid.
            const Vec3 delta = target - drag.pivot;
            for (const GizmoDragEntry& entry : drag.entries)
                write_position(scene, entry.id, entry.start.position + delta);
            drag.readout = fmt::format("{:+.2f} m", dot(u, delta));
            return true;
        }
        case GizmoPartKind::Plane: {
            // Only the world-space horizontal square follows surfaces. When the ray meets none,
            // the drag goes on in the plane below.
            if (snap.surface_placement && !drag.local && drag.axis == 1) {
                if (std::optional<Vec3> h = surface_under_ray(scene, ray, drag.excluded)) {
                    // A surface at y 2 with a lift of 0.5 brings the pivot to y 2.5.
                    const Vec3 delta{h->x - drag.pivot.x, h->y + drag.lift - drag.pivot.y,
                                     h->z - drag.pivot.z};
                    for (const GizmoDragEntry& entry : drag.entries)
                        write_position(scene, entry.id, entry.start.position + delta);
                    drag.readout = fmt::format("on surface · y {:.2f} m", h->y);
                    return true;
                }
            }
            const std::optional<Vec3> hit = ray_plane(ray, drag.pivot, u);
            if (!hit) return false;
            // Measured from the pressed point, so the subject does not jump to the pointer when
            // the drag starts.
            Vec3 delta = *hit - drag.start_point;
            if (input.snap && snap.move_step > 0.0f) {
                const int f = (drag.axis + 1) % 3, g = (drag.axis + 2) % 3;
                if (drag.local) {
                    // Rebuilt from the two in-plane axes, each snapped on its own.
                    delta = drag.axes[f] * snapped(dot(delta, drag.axes[f]), snap.move_step) +
                            drag.axes[g] * snapped(dot(delta, drag.axes[g]), snap.move_step);
                } else {
                    Vec3 target = drag.pivot + delta;
                    target[f] = snapped(target[f], snap.move_step);
                    target[g] = snapped(target[g], snap.move_step);
                    delta = target - drag.pivot;
                }
            }
            for (const GizmoDragEntry& entry : drag.entries)
                write_position(scene, entry.id, entry.start.position + delta);
            drag.readout = fmt::format("{:.2f} m", length(delta));
            return true;
        }
        case GizmoPartKind::Ring: {
            if (drag.edge_on) {
                // 50 px along the tangent at 100 px per radian is 0.5 radians.
                drag.angle =
                    dot(input.pointer - drag.start_pointer, drag.screen_tangent) / drag.pixels_per_radian;
            } else {
                const std::optional<Vec3> hit = ray_plane(ray, drag.pivot, u);
                if (!hit) return false;
                Vec3 v = *hit - drag.pivot;
                v = v - u * dot(v, u);
                // Right at the pivot the pointer has no direction; the angle then stays as it was.
                if (dot(v, v) > 1e-12f) {
                    // Signed angle about the axis from the reference to the pointer, from -pi to
                    // pi.
                    const float raw =
                        std::atan2(dot(u, cross(drag.ring_reference, v)), dot(drag.ring_reference, v));
                    // Takes the shorter way round from the last raw angle, so the sum runs on past
                    // half a turn and counts full turns. From 3.1 to -3.1 the difference of -6.2
                    // becomes a step of about +0.08. Moves of more than half a turn between two
                    // calls cannot be told from the shorter way.
                    float step = std::fmod(raw - drag.previous_angle + kPi, 2.0f * kPi);
                    if (step < 0.0f) step += 2.0f * kPi;
                    drag.angle += step - kPi;
                    drag.previous_angle = raw;
                }
            }
            float degrees = to_degrees(drag.angle);
            // Snaps a copy; drag.angle keeps the exact sum, so slow movement still adds up to the
            // next step.
            if (input.snap && snap.rotate_step > 0.0f) degrees = snapped(degrees, snap.rotate_step);
            drag.readout = fmt::format("{:+.1f}°", degrees);
            const float radians = to_radians(degrees);
            const Quat q = quat_from_axis_angle(u, radians);
            // q turns positions about the drag's axis in world space, while q_unit turns about the
            // plain coordinate axis, which rotated_euler multiplies on the side that suits local
            // or world.
            Vec3 unit{};
            unit[drag.axis] = 1.0f;
            const Quat q_unit = quat_from_axis_angle(unit, radians);
            for (const GizmoDragEntry& entry : drag.entries) {
                Transform world = entry.start;
                // A world turn carries each entry around the pivot; a local turn leaves the
                // entries in place, each turning about its own axis.
                if (!drag.local) world.position = drag.pivot + rotate(q, entry.start.position - drag.pivot);
                if (entry.id == kPlayerSpawnMarker) {
                    const float yaw = to_radians(entry.start.rotation.y);
                    // Only yaw can be stored, so the facing direction is turned and the yaw read
                    // back from it; yaw 0 faces -z. If it ends up almost vertical there is no yaw
                    // to read, and the start rotation stays.
                    const Vec3 forward = rotate(q, {-std::sin(yaw), 0.0f, -std::cos(yaw)});
                    if (std::hypot(forward.x, forward.z) >= 1e-4f)
                        world.rotation = {0.0f, to_degrees(std::atan2(-forward.x, -forward.z)), 0.0f};
                } else {
                    world.rotation =
                        rotated_euler(entry.start.rotation, drag.axis, drag.local, degrees, q_unit);
                }
                write_transform(scene, entry.id, world);
            }
            return true;
        }
        case GizmoPartKind::ScaleAxis: {
            const std::optional<float> param = closest_line_parameter(ray, drag.pivot, u);
            if (!param) return false;
            // A press at 2 dragged to 3 gives 1.5. Beyond the pivot the factor turns negative, and
            // the lower limit on the scale takes over.
            const float factor = *param / drag.start_param;
            const bool several = drag.entries.size() >= 2;
            for (const GizmoDragEntry& entry : drag.entries) {
                Transform world = entry.start;
                float value = entry.start.scale[drag.axis] * factor;
                // Snaps the resulting scale, not the factor, and never below one step.
                if (input.snap && snap.scale_step > 0.0f)
                    value = std::max(snapped(value, snap.scale_step), snap.scale_step);
                world.scale[drag.axis] = std::max(value, kMinScale);
                // A group also spreads along the axis: an entry 4 from the pivot moves by 4 * 0.5
                // = 2 at factor 1.5. A single entry stays put.
                if (several)
                    world.position = entry.start.position +
                                     u * (dot(entry.start.position - drag.pivot, u) * (factor - 1.0f));
                write_transform(scene, entry.id, world);
            }
            drag.readout = fmt::format("×{:.2f}", factor);
            return true;
        }
        case GizmoPartKind::ScaleUniform: {
            const Vec2 moved = input.pointer - drag.start_pointer;
            // Right and up enlarge, as screen y grows downward. The exponential keeps the factor
            // positive and makes opposite moves cancel out: 150 px gives about 2.72, -150 px about
            // 0.37.
            float factor = std::exp((moved.x - moved.y) / 150.0f);
            // Here the factor itself is snapped, so the proportions between the three axes hold.
            if (input.snap && snap.scale_step > 0.0f)
                factor = std::max(snapped(factor, snap.scale_step), snap.scale_step);
            const bool several = drag.entries.size() >= 2;
            for (const GizmoDragEntry& entry : drag.entries) {
                Transform world = entry.start;
                for (int i = 0; i < 3; ++i)
                    world.scale[i] = std::max(entry.start.scale[i] * factor, kMinScale);
                // The group grows about the pivot in all directions, by the same factor as the
                // sizes.
                if (several) world.position = drag.pivot + (entry.start.position - drag.pivot) * factor;
                write_transform(scene, entry.id, world);
            }
            drag.readout = fmt::format("×{:.2f}", factor);
            return true;
        }
        case GizmoPartKind::None:
            break;
    }
    return false;
}

}  // namespace zerel::editor
