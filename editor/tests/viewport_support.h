// Shared fixtures of the viewport tests: a camera looking down -Z at the
// origin from 10 m, an 800 × 600 viewport, and an orthographic handle frame
// whose screen positions are exact (200 px per metre around (200, 200)).
#pragma once

#include <cmath>

#include "core/math/orbit_camera.h"
#include "core/tests/scene_test_support.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/viewport/gizmo.h"

namespace zerel::editor::testing {

inline OrbitCamera front_camera(float distance = 10.0f) {
    OrbitCamera camera;
    camera.target = {0, 0, 0};
    camera.yaw = 0.0f;
    camera.pitch = 0.0f;
    camera.distance = distance;
    camera.fov_degrees = 60.0f;
    return camera;
}

inline constexpr ScreenRect kViewport{0.0f, 0.0f, 800.0f, 600.0f};

// clip = (x, y, z, 1): screen = (200 + 200x, 200 - 200y); the eye on +Z.
inline GizmoFrame orthographic_frame(float length = 1.0f) {
    GizmoFrame frame;
    frame.view_projection = Mat4::identity();
    frame.rect = {0.0f, 0.0f, 400.0f, 400.0f};
    frame.pivot = {0, 0, 0};
    frame.length = length;
    frame.eye = {0, 0, 10};
    frame.subject = GizmoSubject::Entity;
    return frame;
}

// Cubes 1..count at the given x positions along the X axis.
inline Scene cubes_at(std::initializer_list<Vec3> positions) {
    Scene scene = zerel::testing::scene_with_cubes(static_cast<int>(positions.size()));
    size_t i = 0;
    for (Vec3 p : positions) scene.objects[i++].transform.position = p;
    return scene;
}

}  // namespace zerel::editor::testing
