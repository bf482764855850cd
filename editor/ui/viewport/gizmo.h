// The transform handles' geometry: where the handles of the primary selected
// entity (or the player spawn) sit this frame, their plane squares and rings,
// and which handle part lies under a screen point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/math/matrix.h"
#include "core/math/orbit_camera.h"
#include "core/math/vec.h"
#include "core/scene/scene.h"
#include "editor/edit/framing.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

enum class GizmoSpace : uint8_t { World = 0, Local = 1 };

enum class GizmoPartKind : int8_t {
    None = -1,
    Axis = 0,
    Plane = 1,
    Ring = 2,
    ScaleAxis = 3,
    ScaleUniform = 4
};

struct GizmoPart {
    GizmoPartKind kind = GizmoPartKind::None;
    int axis = 0;
    Vec3 grab;  // the pivot, or for a ring the first vertex of the segment hit
};

enum class GizmoSubject : uint8_t { Entity = 0, PlayerSpawn = 1, None = 2 };

struct GizmoFrame {
    Mat4 view_projection;
    ScreenRect rect;
    Vec3 pivot;
    std::array<Vec3, 3> axes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    float length = 0.0f;
    Vec3 eye;
    bool local = false;
    GizmoSubject subject = GizmoSubject::None;
};

// Pixel reach of the parts.
inline constexpr float kArrowReach = 8.0f;
inline constexpr float kPlaneScore = 6.0f;
inline constexpr float kRingReach = 7.0f;
inline constexpr float kCentreReach = 5.0f;

struct GizmoContext {
    const Scene* scene = nullptr;
    std::span<const uint32_t> selection;  // the last id is the primary
    OrbitCamera camera;
    GizmoTool tool = GizmoTool::Move;
    GizmoSpace space = GizmoSpace::World;
    bool no_handles = false;  // play mode or player mode
};

GizmoFrame gizmo_frame(const GizmoContext& context, const ScreenRect& rect);

// The world position and Euler degrees of the handles' subject.
struct SubjectPose {
    Vec3 position;
    Vec3 rotation;
};

std::optional<std::array<Vec2, 4>> gizmo_plane_quad(const GizmoFrame& frame, int axis);
std::array<Vec3, 65> gizmo_ring_points(const GizmoFrame& frame, int axis);
std::optional<GizmoPart> hit_test_gizmo(const GizmoFrame& frame, GizmoTool tool, Vec2 point);

// The screen end of an axis handle, when it is visible and at least 8 px
// from the pivot on screen.
std::optional<Vec2> gizmo_axis_end(const GizmoFrame& frame, Vec2 pivot_screen, int axis);

// The three columns of the rotation of Euler degrees (XYZ), each normalised.
std::array<Vec3, 3> rotation_axes(Vec3 euler_degrees);

}  // namespace zerel::editor
