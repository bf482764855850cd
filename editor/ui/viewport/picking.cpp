// Ray picking over the pickable entities and the hover pick.
#include "editor/ui/viewport/picking.h"

#include <cmath>

#include "core/scene/transform_math.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

bool is_pickable(const Object& object, bool effectively_visible) {
    return effectively_visible && object.visible && !object.collision_only &&
           object.primitive != PrimitiveKind::Empty && !object.decal && !object.locked;
}

namespace {

// Whether the ray can meet the shape at all: its world box, grown a little
// so that rounding never turns a grazing hit into a miss. Much cheaper than
// the matrix inverse of the exact test, which it skips for most entities.
bool may_hit(const Object& object, const Mat4& placement, const Ray& ray) {
    // A mesh entity whose mesh is absent has no shape to test, so it is rejected before its box is
    // computed.
    if (object.primitive == PrimitiveKind::Empty || (object.primitive == PrimitiveKind::Mesh && !object.mesh))
        return false;
    Aabb box = placed_box(placement, object_local_box(object));
    if (!is_finite(box.min) || !is_finite(box.max)) return true;  // let the exact test decide
    // The relative part scales with the box and the constant part gives a flat box some thickness:
    // a side 2 units long grows by 0.0021 at each end, a side of zero length by 0.0001.
    const Vec3 margin = (box.max - box.min) * 1e-3f + Vec3{1e-4f, 1e-4f, 1e-4f};
    return ray_aabb(ray.origin, ray.direction, box.min - margin, box.max + margin).has_value();
}

}  // namespace

void ray_hit_entity(const Object& object, const Mat4& world, const Ray& ray, std::optional<PickHit>& best) {
    auto consider = [&](const Mat4& placement) {
        if (!may_hit(object, placement, ray)) return;
        const std::optional<ShapeHit> hit = ray_hit_shape(object, placement, ray.origin, ray.direction);
        if (!hit || !std::isfinite(hit->t)) return;
        // On equal parameters the earlier hit stays, so scene order decides between coincident
        // shapes. Parameters are comparable because every shape is tested with the same ray.
        if (!best || total_order_less(hit->t, best->t)) best = PickHit{object.id, hit->t};
    };
    if (object.draw_base || object.instances.empty()) consider(world);
    // Instance matrices are relative to the entity, so the entity's world matrix goes on the left.
    for (const Instance& instance : object.instances) consider(world * instance_matrix(instance));
}

// `world` must run parallel to `scene.objects`, one entry per object in the same order, since both
// are read with the same index.
std::optional<PickHit> pick_entity(const Scene& scene, const std::vector<WorldEntry>& world, const Ray& ray,
                                   const std::unordered_set<uint32_t>* skip) {
    std::optional<PickHit> best;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& object = scene.objects[i];
        if (!is_pickable(object, world[i].visible)) continue;
        if (skip && skip->contains(object.id)) continue;
        ray_hit_entity(object, world[i].matrix, ray, best);
    }
    return best;
}

std::optional<Vec3> ground_point(const Scene& scene, const Ray& ray) {
    // The negated comparison also rejects a NaN direction, and a nearly level ray is dropped
    // before the division.
    if (!scene.ground.enabled || !(std::fabs(ray.direction.y) > 1e-5f)) return std::nullopt;
    const float t = (scene.ground.height - ray.origin.y) / ray.direction.y;
    // With the ground at 0, an origin at height 5 and direction y of -0.5, t is 10; with direction
    // y of 0.5 it is -10, behind the origin, and there is no point.
    if (!(t >= 0.0f && t < kGroundReach)) return std::nullopt;
    return ray.origin + ray.direction * t;
}

std::optional<Vec3> surface_under_ray(const Scene& scene, const Ray& ray,
                                      const std::unordered_set<uint32_t>& skip) {
    const std::vector<WorldEntry> world = scene.world_matrices();
    // An entity hit wins even when the ground plane is nearer; the ground is tried only after
    // every entity misses. The world matrices are recomputed on each call, unlike in the hover
    // pick.
    if (std::optional<PickHit> hit = pick_entity(scene, world, ray, &skip))
        return ray.origin + ray.direction * hit->t;
    return ground_point(scene, ray);
}

bool update_hover_pick(HoverState& hover, const Scene& scene, const OrbitCamera& camera,
                       const ScreenRect& rect, const HoverInput& input) {
    if (!input.pointer || !rect_contains(rect, *input.pointer) || !input.viewport_hovered ||
        input.mouse_look || input.gizmo_hovered) {
        // Dropping the key forces a new pick when the pointer returns, even to the same spot. The
        // point and the cached matrices stay.
        if (hover.key) {
            hover.key.reset();
            hover.entity.reset();
        }
        return false;
    }
    const HoverKey key{{input.pointer->x, input.pointer->y, camera.target.x, camera.target.y, camera.target.z,
                        camera.yaw, camera.pitch, camera.distance, static_cast<float>(input.revision)},
                       input.snapshot_version};
    if (hover.key == key) return false;
    // The key is stored before the outcome is known, so a miss is remembered too and not picked
    // again each frame.
    hover.key = key;
    const Ray ray = pointer_ray(camera, rect, *input.pointer);
    const std::array<uint64_t, 3> world_of{input.revision, input.snapshot_version, scene.objects.size()};
    // Camera and pointer are not part of this check, so moving either repeats the pick but reuses
    // the matrices.
    if (hover.world_of != world_of) {
        hover.world = scene.world_matrices();
        hover.world_of = world_of;
    }
    if (std::optional<PickHit> hit = pick_entity(scene, hover.world, ray)) {
        hover.entity = hit->id;
        hover.point = ray.origin + ray.direction * hit->t;
        return true;
    }
    hover.entity.reset();
    // When the ray meets neither entity nor ground, the point keeps its previous value while the
    // entity is cleared.
    if (std::optional<Vec3> ground = ground_point(scene, ray)) hover.point = ground;
    return true;
}

}  // namespace zerel::editor
