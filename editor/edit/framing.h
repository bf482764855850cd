// Framing: pointing the orbit camera at the selection or at everything drawn
// by moving only its target and distance; the angles and field of view stay.
#pragma once

#include <cstdint>
#include <span>

#include "core/math/bounds.h"
#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "editor/edit/viewport_markers.h"

namespace zerel::editor {

inline constexpr float kMinFramingRadius = 0.25f;
inline constexpr float kMinCameraDistance = 0.3f;
inline constexpr float kMaxCameraDistance = 900.0f;

// Aims the camera at the box's centre from a distance that fits its half diagonal.
void frame_box(OrbitCamera& camera, const Aabb& box);

// The union of the world boxes of every drawn entity (effectively visible,
// not collision-only, not Empty); false and no change when there is none.
bool frame_all_entities(const Scene& scene, OrbitCamera& camera);

// The union of the selected entities' boxes (with descendants; the player
// spawn as a 2 m cube); everything when that gives no usable box.
void frame_selected_entities(const Scene& scene, std::span<const uint32_t> selection, OrbitCamera& camera);

}  // namespace zerel::editor
