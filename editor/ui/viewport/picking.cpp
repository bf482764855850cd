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

void ray_hit_entity(const Object& object, const Mat4& world, const Ray& ray, std::optional<PickHit>& best) {
    auto consider = [&](const Mat4& placement) {
        const std::optional<ShapeHit> hit = ray_hit_shape(object, placement, ray.origin, ray.direction);
        if (!hit || !std::isfinite(hit->t)) return;
        if (!best || total_order_less(hit->t, best->t)) best = PickHit{object.id, hit->t};
    };
    if (object.draw_base || object.instances.empty()) consider(world);
    for (const Instance& instance : object.instances) consider(world * instance_matrix(instance));
}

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
    if (!scene.ground.enabled || !(std::fabs(ray.direction.y) > 1e-5f)) return std::nullopt;
    const float t = (scene.ground.height - ray.origin.y) / ray.direction.y;
    if (!(t >= 0.0f && t < kGroundReach)) return std::nullopt;
    return ray.origin + ray.direction * t;
}

std::optional<Vec3> surface_under_ray(const Scene& scene, const Ray& ray,
                                      const std::unordered_set<uint32_t>& skip) {
    const std::vector<WorldEntry> world = scene.world_matrices();
    if (std::optional<PickHit> hit = pick_entity(scene, world, ray, &skip))
        return ray.origin + ray.direction * hit->t;
    return ground_point(scene, ray);
}

bool update_hover_pick(HoverState& hover, const Scene& scene, const OrbitCamera& camera,
                       const ScreenRect& rect, const HoverInput& input) {
    if (!input.pointer || !rect_contains(rect, *input.pointer) || !input.viewport_hovered ||
        input.mouse_look || input.gizmo_hovered) {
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
    hover.key = key;
    const Ray ray = pointer_ray(camera, rect, *input.pointer);
    if (std::optional<PickHit> hit = pick_entity(scene, scene.world_matrices(), ray)) {
        hover.entity = hit->id;
        hover.point = ray.origin + ray.direction * hit->t;
        return true;
    }
    hover.entity.reset();
    if (std::optional<Vec3> ground = ground_point(scene, ray)) hover.point = ground;
    return true;
}

}  // namespace zerel::editor
