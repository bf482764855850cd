// Ray picking over the objects' simple shapes, each tested in its local space.
#include "core/math/ray.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"

namespace zerel {

// Finds the object a ray meets first by testing simple shapes and keeping the least t. The scene
// query places each object by its world matrix, and again for each instance, and the ray is
// carried into that placement's local space. A mesh is tested by its bounding box, not its
// triangles, and one without a mesh reference cannot be hit.
std::optional<ShapeHit> ray_hit_shape(const Object& object, const Mat4& placement, Vec3 origin,
                                      Vec3 direction) {
    const Ray local = local_ray(placement, Ray{origin, direction});
    std::optional<float> t;
    switch (object.primitive) {
        case PrimitiveKind::Cube:
            t = ray_aabb(local.origin, local.direction, Aabb::unit().min, Aabb::unit().max);
            break;
        case PrimitiveKind::Sphere:
            t = ray_half_unit_sphere(local.origin, local.direction);
            break;
        case PrimitiveKind::Mesh:
            if (object.mesh) t = ray_aabb(local.origin, local.direction, object.mesh->min, object.mesh->max);
            break;
        case PrimitiveKind::Empty:
            break;
    }
    if (!t) return std::nullopt;
    return ShapeHit{object.id, *t};
}

std::optional<uint32_t> Scene::pick(Vec3 origin, Vec3 direction) const {
    const std::vector<WorldEntry> world = world_matrices();
    std::optional<ShapeHit> best;
    auto consider = [&](const std::optional<ShapeHit>& hit) {
        // The comparison is strict, so on equal t the earlier object in the list stays.
        if (hit && (!best || total_order_less(hit->t, best->t))) best = hit;
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        const Object& object = objects[i];
        // The entries of world run parallel to objects, so index i names the same object in both.
        if (!world[i].visible || !object.visible || object.collision_only ||
            object.primitive == PrimitiveKind::Empty)
            continue;
        const Mat4& w = world[i].matrix;
        // An object with instances and draw_base off is hit through its instances alone.
        if (object.draw_base || object.instances.empty())
            consider(ray_hit_shape(object, w, origin, direction));
        for (const Instance& instance : object.instances) {
            consider(ray_hit_shape(object, w * instance_matrix(instance), origin, direction));
        }
    }
    if (!best) return std::nullopt;
    return best->id;
}

}  // namespace zerel
