// The cameras the GPU tests and benchmarks view the two built-in scenes from.
#pragma once

#include "core/math/orbit_camera.h"

namespace zerel {

// Looks over the whole sample yard.
inline OrbitCamera first_person_camera() {
    return {.target = {0.0f, 1.0f, 0.0f}, .yaw = 0.8f, .pitch = 0.4f, .distance = 18.0f, .fov_degrees = 60.0f};
}

// Frames the material playground's four objects from above their front.
inline OrbitCamera material_playground_camera() {
    return {.target = {0.0f, 0.6f, 0.0f}, .yaw = 0.6f, .pitch = 0.35f, .distance = 7.0f, .fov_degrees = 50.0f};
}

}  // namespace zerel
