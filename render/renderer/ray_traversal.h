// The path tracer's software ray casts on the CPU: the scene and mesh walks over the packed 4-wide
// trees, the box, sphere, triangle and ground tests and the coverage rule, in the same f32 steps as
// the GPU walk, so that the GPU kernel can be checked against it ray by ray.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "render/scene/gpu_records.h"

namespace zerel::render {

// Below this much under the ground plane's height the pixel shaders hide a surface (GROUND_BIAS).
inline constexpr float kGroundBias = 0.001f;
inline constexpr float kMinimumHitDistance = 0.0001f;

// Visibility bits of the flag word that select objects per query.
inline constexpr uint32_t kCameraRays = 1;
inline constexpr uint32_t kSecondaryRays = 2;

struct TraceHit {
    float distance = 0.0f;
    int32_t index = -2;  // object ≥ 0, −1 ground, −2 miss
    Vec3 normal{0.0f, 1.0f, 0.0f};
    int32_t triangle = -1;
    Vec2 bary;
};

TraceHit miss_hit(float maximum);

// The albedo alpha (level 0) of an object at a UV. Without one, every texel is opaque.
using AlbedoAlpha = std::function<float(const ObjectRecord& object, Vec2 uv)>;
// The coverage UV of an analytic shape at a world point and normal (the surface frame's UV).
using AnalyticUv = std::function<Vec2(const ObjectRecord& object, Vec3 point, Vec3 normal)>;

// What the walks read: the buffers of group 0 and the fields of the camera and atmosphere records.
struct TraversalScene {
    std::span<const ObjectRecord> objects;
    std::span<const Node> nodes;
    std::span<const Vec4> geometry_data;
    uint32_t object_count = 0;  // camera viewport.w
    uint32_t scene_root = 0;    // camera offsets.x
    uint32_t sequence = 0;      // camera temporal.x
    Vec4 ground;                // atmosphere ground: on, height, trace distance
    AlbedoAlpha albedo_alpha;
    AnalyticUv analytic_uv;
};

// One query's state: whether it is a camera ray (back-face culling setting 0 applies).
class RayTraversal {
public:
    explicit RayTraversal(const TraversalScene& scene) : scene_(scene) {}

    float trace_distance() const;
    TraceHit trace_scene(Vec3 origin, Vec3 direction, float maximum, uint32_t visibility);
    bool trace_occluded(Vec3 origin, Vec3 direction, float maximum);
    Vec3 trace_transmittance(Vec3 origin, Vec3 direction, float maximum);

    TraceHit ground_hit(Vec3 origin, Vec3 direction, float maximum) const;
    TraceHit object_hit(Vec3 origin, Vec3 direction, float maximum, uint32_t object);
    TraceHit mesh_hit(Vec3 origin, Vec3 direction, float maximum, uint32_t object, bool any_hit);
    TraceHit analytic_hit(Vec3 origin, Vec3 direction, float maximum, uint32_t object);
    bool object_occludes(Vec3 origin, Vec3 direction, float maximum, uint32_t object);
    Vec3 glass_transmittance(Vec3 origin, Vec3 direction, float maximum, uint32_t object);

    float ray_coverage_noise(Vec3 direction, float distance) const;

private:
    bool culls_back_faces(const ObjectRecord& object) const;
    float albedo_alpha(const ObjectRecord& object, Vec2 uv) const;

    const TraversalScene& scene_;
    bool camera_ray_ = false;
};

// Thin-glass optics of one crossing.
float glass_reflectance(const ObjectRecord& object, float cosine);
Vec3 glass_crossing(const ObjectRecord& object, float cosine);

// The coverage rule: a cutout threshold when the setting is ≥ 0, stochastic opacity below.
bool coverage_accepts(const ObjectRecord& object, float coverage, float noise);

// Entry distances of the four children of the wide node whose first slot is `node`: near when the
// lane is hit within `limit`, −1 otherwise.
Vec4 wide_children(std::span<const Node> nodes, uint32_t node, Vec3 origin, Vec3 inverse_direction,
                   float limit);
// Slab entry of one box, or −1.
float box_entry(Vec3 low, Vec3 high, Vec3 origin, Vec3 safe_direction, float limit);
// Each component's sign (+1 for zero) times max(|d|, floor).
Vec3 safe_direction(Vec3 direction, float floor);

}  // namespace zerel::render
