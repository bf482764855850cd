// Entity picking for the viewport: which pickable entity a ray meets first
// (each tested by its analytic shape and its instances), the surface point
// under a ray with the ground plane as fallback, and the hover pick that is
// recomputed only when its inputs change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/math/ray.h"
#include "core/scene/scene.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

// Ground and surface points are found only closer than this along the ray.
inline constexpr float kGroundReach = 10000.0f;

struct PickHit {
    uint32_t id = 0;
    float t = 0.0f;
};

// Effectively visible, not collision-only, not an Empty, no decal, not locked.
bool is_pickable(const Object& object, bool effectively_visible);

// Folds the ray over the entity's shapes (its base when drawn or without
// instances, then each instance) into `best`: a hit replaces it only when
// strictly nearer in the floats' total order. A non-finite parameter (a
// shape scaled to zero) is a miss.
void ray_hit_entity(const Object& object, const Mat4& world, const Ray& ray, std::optional<PickHit>& best);

// The nearest pickable entity along the ray, skipping the ids in `skip`.
std::optional<PickHit> pick_entity(const Scene& scene, const std::vector<WorldEntry>& world, const Ray& ray,
                                   const std::unordered_set<uint32_t>* skip = nullptr);

// Where the ray meets the enabled ground plane, 0 <= t < 10000.
std::optional<Vec3> ground_point(const Scene& scene, const Ray& ray);

// The first point on a pickable entity not in `skip`, else on the ground.
std::optional<Vec3> surface_under_ray(const Scene& scene, const Ray& ray,
                                      const std::unordered_set<uint32_t>& skip);

// The inputs of the last hover pick, compared exactly: pointer, camera
// target, yaw, pitch, distance, the scene revision and the snapshot version
// (every republished live edit raises it, so hover never goes stale).
struct HoverKey {
    std::array<float, 9> values{};
    uint64_t snapshot_version = 0;
    bool operator==(const HoverKey&) const = default;
};

struct HoverState {
    std::optional<uint32_t> entity;
    std::optional<Vec3> point;
    std::optional<HoverKey> key;
    // The world matrices of the scene the last pick saw, kept while the
    // revision and the snapshot version stay: a moving pointer over a still
    // scene does not recompute them.
    std::vector<WorldEntry> world;
    std::optional<std::array<uint64_t, 3>> world_of;  // revision, snapshot version, entity count
};

struct HoverInput {
    std::optional<Vec2> pointer;
    bool viewport_hovered = false;
    bool mouse_look = false;
    bool gizmo_hovered = false;
    uint64_t revision = 0;
    uint64_t snapshot_version = 0;
};

// Runs the hover pick when the pointer is over the viewport and nothing else
// owns it; reuses the last answer while the key is unchanged. True when the
// pick was (re)computed.
bool update_hover_pick(HoverState& hover, const Scene& scene, const OrbitCamera& camera,
                       const ScreenRect& rect, const HoverInput& input);

}  // namespace zerel::editor
