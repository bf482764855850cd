// Fall and ground contact of the built-in dynamics.
#include "core/math/fall.h"

#include <cmath>

namespace zerel {

void integrate_fall(Vec3& position, Vec3& velocity, float dt) {
    // Velocity is updated first because the position step reads it: from rest with dt 0.1, v.y
    // becomes -0.981 and y drops by 0.0981.
    velocity.y = velocity.y + dt * -kGravity;
    position.x = position.x + dt * velocity.x;
    position.y = position.y + dt * velocity.y;
    position.z = position.z + dt * velocity.z;
}

float cube_extent_below(const Mat3& rotation, Vec3 scale) {
    // Row 1 of the rotation holds the world-y part of each local axis; the lowest corner is the
    // one where all three parts point down.
    return 0.5f * (std::fabs(rotation.at(1, 0) * scale.x) + std::fabs(rotation.at(1, 1) * scale.y) +
                   std::fabs(rotation.at(1, 2) * scale.z));
}

float sphere_extent_below(const Mat3& rotation, Vec3 scale) {
    const float a = rotation.at(1, 0) * scale.x;
    const float b = rotation.at(1, 1) * scale.y;
    const float c = rotation.at(1, 2) * scale.z;
    return 0.5f * std::sqrt(a * a + b * b + c * c);
}

void rest_on_ground(float& position_y, float& velocity_y, float ground, float extent_below) {
    const float floor = ground + extent_below;
    // The negated test also returns for a NaN height or floor, leaving both values untouched.
    if (!(position_y < floor)) return;
    position_y = floor;
    // A speed of -2 leaves as 0.7, while -0.2 becomes 0, which ends ever smaller bounces.
    velocity_y = velocity_y < kBounceThreshold ? -kRestitution * velocity_y : 0.0f;
}

}  // namespace zerel
