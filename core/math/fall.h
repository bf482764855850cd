// The arithmetic of the built-in dynamics: a vertical fall under gravity and
// the bounce or stop on the ground plane, on plain position and velocity
// values. Objects and scenes apply it to their dynamic objects.
#pragma once

#include "core/math/matrix.h"
#include "core/math/vec.h"

namespace zerel {

inline constexpr float kGravity = 9.81f;
// A vertical speed below this bounces; at or above it the fall just stops.
inline constexpr float kBounceThreshold = -0.3f;
inline constexpr float kRestitution = 0.35f;

// v.y += dt·(-9.81), then p += dt·v (with the new v.y).
void integrate_fall(Vec3& position, Vec3& velocity, float dt);

// Distance from the position down to the lowest point of the unit cube and
// of the unit-diameter sphere, rotated by `rotation` and scaled by `scale`.
float cube_extent_below(const Mat3& rotation, Vec3 scale);
float sphere_extent_below(const Mat3& rotation, Vec3 scale);

// When the lowest point has sunk strictly below the ground, lifts it onto the
// ground and bounces (v.y·-0.35) or stops the vertical motion.
void rest_on_ground(float& position_y, float& velocity_y, float ground, float extent_below);

}  // namespace zerel
