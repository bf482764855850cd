// Transform-handle drags: the drag record taken when a drag starts on a
// handle, and the per-frame rewrite of the dragged entities' transforms from
// their start transforms (move along an axis or in a plane, surface
// placement, rotate with an accumulating angle, scale per axis or uniformly,
// with snapping while Ctrl is held). Committing the drag as one undo step is
// the panel's business; nothing here touches the history.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/math/ray.h"
#include "core/scene/scene.h"
#include "editor/app/snap_settings.h"
#include "editor/ui/viewport/gizmo.h"

namespace zerel::editor {

inline constexpr float kMinScale = 0.001f;

struct GizmoDragEntry {
    uint32_t id = 0;  // kPlayerSpawnMarker for the player spawn
    Transform start;  // world transform at the start
};

struct GizmoDrag {
    GizmoPartKind kind = GizmoPartKind::Axis;
    int axis = 0;
    std::vector<GizmoDragEntry> entries;
    std::string readout;
    std::unordered_set<uint32_t> excluded;  // entries and their descendants
    Vec2 start_pointer;
    Vec2 screen_tangent;
    Vec3 pivot;
    std::array<Vec3, 3> axes{};
    float lift = 0.0f;
    float start_param = 0.0f;
    Vec3 start_point;
    Vec3 ring_reference;
    float previous_angle = 0.0f;
    float angle = 0.0f;
    float pixels_per_radian = 1.0f;
    bool local = false;
    bool edge_on = false;
};

// Starts a drag on a handle part, or none when the start geometry is
// degenerate or no selected id is in the scene.
std::optional<GizmoDrag> begin_gizmo_drag(const Scene& scene, std::span<const uint32_t> selection,
                                          const OrbitCamera& camera, const GizmoFrame& frame,
                                          GizmoPartKind kind, int axis, Vec3 grab, Vec2 press);

struct DragInput {
    Vec2 pointer;
    Ray ray;            // through the pointer
    bool snap = false;  // Ctrl or the command key held
};

// Rewrites the entries' transforms in `scene` for this frame; false when the
// frame's geometry is degenerate and nothing changed.
bool update_gizmo_drag(GizmoDrag& drag, Scene& scene, const SnapSettings& snap, const DragInput& input);

// wrap(v) into (-180, 180]; -180 becomes 180.
float wrap_degrees(float value);

// The closest point of the ray to the line through `point` along `direction`,
// as the line's parameter; none when the two are parallel.
std::optional<float> closest_line_parameter(const Ray& ray, Vec3 point, Vec3 direction);

}  // namespace zerel::editor
