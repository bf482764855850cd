// Angle conversion factors used wherever the engine turns degrees into radians
// and back. Both are exact single-precision values, not rounded at run time.
#pragma once

#include "core/math/vec.h"

namespace zerel {

// The single-precision number nearest to pi/180.
inline constexpr float kDegreesToRadians = 0.017453292f;
// One unit in the last place below the single-precision number nearest to
// 180/pi; decompositions convert with this value so they round-trip the
// engine's stored angles (70 comes back as 70, not 70.000008).
inline constexpr float kRadiansToDegrees = 57.2957763671875f;

inline float to_radians(float degrees) { return degrees * kDegreesToRadians; }
inline float to_degrees(float radians) { return radians * kRadiansToDegrees; }
inline Vec3 to_radians(Vec3 degrees) { return degrees * kDegreesToRadians; }
inline Vec3 to_degrees(Vec3 radians) { return radians * kRadiansToDegrees; }

}  // namespace zerel
