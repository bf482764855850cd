// The built-in dynamics: dynamic objects fall and rest or bounce on the
// ground plane. Each object's step reads and writes that object only, so the
// pooled walk gives the same scene as the serial one, bit for bit.
#include "core/math/fall.h"
#include "core/math/quat.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "core/thread/worker_pool.h"

namespace zerel {

namespace {

// Moves the dynamic objects of a scene forward by one time step. Scene::step_dynamics reads the
// ground height once, then hands index ranges to step_range, either on the pool or as one range on
// the calling thread. step_range skips objects that are not dynamic and calls step_dynamic for the
// others, which integrates the fall and asks extent_below how far the shape reaches under its
// position.
constexpr size_t kPooledFrom = 128;
// Half of kPooledFrom, so the smallest pooled list still holds two full pieces.
constexpr size_t kMinPiece = 64;

float extent_below(const Object& object, Vec3 position) {
    const Transform& t = object.transform;
    const Vec3 scale = t.scale;
    switch (object.primitive) {
        case PrimitiveKind::Cube:
            return cube_extent_below(rotation_matrix(quat_from_euler_degrees(t.rotation)), scale);
        case PrimitiveKind::Sphere:
            return sphere_extent_below(rotation_matrix(quat_from_euler_degrees(t.rotation)), scale);
        case PrimitiveKind::Mesh: {
            // Uses the fallen position passed in, as the object's own transform still holds the
            // old one. With position.y 2 and a lowest point at 1.25 the extent is 0.75.
            const Mat4 placement = trs_matrix(position, quat_from_euler_degrees(t.rotation), scale);
            return position.y - object_world_bounds(object, placement).min.y;
        }
        case PrimitiveKind::Empty:
            return 0.0f;
    }
    return 0.0f;
}

void step_range(std::vector<Object>& objects, size_t begin, size_t end, float dt,
                std::optional<float> ground) {
    for (size_t i = begin; i < end; ++i) {
        if (objects[i].dynamic) step_dynamic(objects[i], dt, ground);
    }
}

}  // namespace

// Works on local copies that are written back together at the end; without a ground height the
// object just falls.
void step_dynamic(Object& object, float dt, std::optional<float> ground_height) {
    Vec3 position = object.transform.position;
    Vec3 velocity = object.velocity;
    integrate_fall(position, velocity, dt);
    if (ground_height) {
        rest_on_ground(position.y, velocity.y, *ground_height, extent_below(object, position));
    }
    object.transform.position = position;
    object.velocity = velocity;
}

void Scene::step_dynamics(float dt, WorkerPool& pool) {
    const std::optional<float> ground_height =
        ground.enabled ? std::optional<float>(ground.height) : std::nullopt;
    pool.counter().fetch_add(objects.size());
    if (objects.size() >= kPooledFrom && pool.thread_count() > 1) {
        pool.parallel_for(objects.size(), kMinPiece, [this, dt, ground_height](size_t begin, size_t end) {
            step_range(objects, begin, end, dt, ground_height);
        });
    } else {
        step_range(objects, 0, objects.size(), dt, ground_height);
    }
}

}  // namespace zerel
