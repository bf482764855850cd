// Screen markers for what has no surface to pick: the player spawn and every
// visible, unlocked Empty, projected into the viewport's rectangle.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/math/vec.h"

namespace zerel {

struct Scene;

// The id the selection gives the player spawn.
inline constexpr uint32_t kPlayerSpawnMarker = std::numeric_limits<uint32_t>::max();

struct ViewportMarker {
    uint32_t id = 0;
    Vec2 point;  // UI points, y downwards

    bool operator==(const ViewportMarker&) const = default;
};

// The player spawn first, then the Empties in scene order, each whose point
// projects in front of the camera within 1.2 of the normalised device range.
// An empty rectangle gives no markers.
std::vector<ViewportMarker> entities_in_screen_rect(const Scene& scene, const OrbitCamera& camera,
                                                    Vec2 rect_min, Vec2 rect_max);

}  // namespace zerel
