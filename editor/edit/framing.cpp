// The framing rule and the two box unions it is applied to.
#include "editor/edit/framing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace zerel::editor {

namespace {

// Moves the orbit camera so that a box fits the view. World boxes are first merged into one
// optional total that leaves out any box with a non-finite corner, and frame_box turns that total
// into a target and a distance. Framing a selection falls back to framing the whole scene when its
// total stays empty, and the camera keeps its pose when that finds nothing either.
bool finite_box(const Aabb& box) { return is_finite(box.min) && is_finite(box.max); }

void unite(std::optional<Aabb>& total, const Aabb& box) {
    if (!finite_box(box)) return;
    total = total ? united(*total, box) : box;
}

}  // namespace

void frame_box(OrbitCamera& camera, const Aabb& box) {
    // Worked out on a copy, so a box that leads to a non-finite pose leaves the camera untouched.
    OrbitCamera framed = camera;
    // Halves first: the sum of two far corners overflows where their centre does not.
    framed.target = box.min * 0.5f + box.max * 0.5f;
    const float radius = std::max(0.5f * length(box.max - box.min), kMinFramingRadius);
    // Dividing by the sine of half the field of view gives the distance at which a sphere of this
    // radius just touches the view cone; 1.1 adds a margin. A radius of 1 at 60 degrees gives 1 /
    // 0.5 * 1.1 = 2.2.
    const float distance =
        radius / std::sin(camera.fov_degrees * std::numbers::pi_v<float> / 180.0f * 0.5f) * 1.1f;
    framed.distance = std::min(kMaxCameraDistance, std::max(kMinCameraDistance, distance));
    if (framed.has_finite_pose()) camera = framed;
}

bool frame_all_entities(const Scene& scene, OrbitCamera& camera) {
    const std::vector<WorldEntry> world = scene.world_matrices();
    std::optional<Aabb> total;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& object = scene.objects[i];
        if (!world[i].visible || object.collision_only || object.primitive == PrimitiveKind::Empty) continue;
        unite(total, object_world_bounds(object, world[i].matrix));
    }
    if (!total) return false;
    frame_box(camera, *total);
    return true;
}

void frame_selected_entities(const Scene& scene, std::span<const uint32_t> selection, OrbitCamera& camera) {
    const std::vector<uint32_t> ids(selection.begin(), selection.end());
    std::optional<Aabb> total;
    for (uint32_t id : ids) {
        if (id == kPlayerSpawnMarker) {
            if (scene.player_spawn) {
                const Vec3 p = scene.player_spawn->position;
                unite(total, Aabb{p - Vec3{1, 1, 1}, p + Vec3{1, 1, 1}});
            }
        } else if (std::optional<Aabb> box = scene.entity_bounds(id)) {
            unite(total, *box);
        }
    }
    if (total)
        frame_box(camera, *total);
    else
        frame_all_entities(scene, camera);
}

}  // namespace zerel::editor
