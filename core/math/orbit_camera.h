// The editor's orbit camera: a target, two angles and a distance, turned into
// view-projection matrices (right-handed, depth 0 at the near plane and 1 at
// the far plane) and into the world ray through a point of the viewport.
#pragma once

#include "core/math/matrix.h"
#include "core/math/ray.h"
#include "core/math/vec.h"

namespace zerel {

struct OrbitCamera {
    Vec3 target;
    float yaw = 0.0f;       // about world Y, radians; positive moves the eye towards +X
    float pitch = 0.0f;     // elevation above the XZ plane, radians
    float distance = 0.0f;  // from the target to the eye
    float fov_degrees = 0.0f;

    static constexpr float kNear = 0.05f;
    static constexpr float kFar = 1000.0f;

    // Unit vector from the target towards the eye.
    Vec3 offset() const;
    Vec3 eye() const;
    // Unit view direction; it depends on the angles only, never on the distance.
    Vec3 forward() const;
    // The target and the eye are finite: a pose the view can be drawn from.
    bool has_finite_pose() const;

    // P(aspect, 0.05, 1000)·V, and the same without the view's translation.
    Mat4 view_projection(float aspect) const;
    Mat4 rotation_view_projection(float aspect) const;
    Mat4 view_projection_near_far(float aspect, float near, float far) const;
    Mat4 rotation_view_projection_near_far(float aspect, float near, float far) const;

    // The ray from the eye through a screen position given in normalised device
    // coordinates (x right, y up, both -1..1); its direction has unit length.
    Ray screen_ray(float x, float y, float aspect) const;

    bool operator==(const OrbitCamera&) const = default;
};

// The perspective projection with vertical field of view `fov_degrees`; the
// aspect is floored at 0.01 (NaN too).
Mat4 perspective_projection(float fov_degrees, float aspect, float near, float far);

}  // namespace zerel
