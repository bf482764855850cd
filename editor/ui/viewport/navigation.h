// Camera navigation in the viewport: right-button look with WASD flying,
// Alt + left-drag orbit, middle-drag pan and scroll zoom, as one rule over
// the pass's input so it is tested without a window.
#pragma once

#include "core/math/orbit_camera.h"
#include "core/math/vec.h"

namespace zerel::editor {

inline constexpr float kMinFlySpeed = 0.25f;
inline constexpr float kMaxFlySpeed = 400.0f;

struct NavigationInput {
    Vec2 delta;           // pointer motion, points
    float scroll = 0.0f;  // vertical scroll, points; positive is up
    float dt = 0.0f;      // seconds
    bool primary = false, secondary = false, middle = false;
    bool alt = false, shift = false;
    bool forward = false, back = false, left = false, right = false, down = false, up = false;  // W S A D Q E
    bool pressed_on_area = false;  // a pointer button went down on the viewport and is held
    bool dragged = false;
    bool hovered = false;
    bool first_pass_of_frame = true;
    bool playing = false;
    bool first_person = false;  // playing a scene with a player spawn
    bool gizmo_drag = false;
    bool box_selection = false;
};

struct NavigationOutcome {
    bool request_focus = false;  // look just started
    bool repaint = false;        // flying: keep frames coming
};

NavigationOutcome navigate_camera(OrbitCamera& camera, float& fly_speed, bool& mouse_look,
                                  const NavigationInput& input);

}  // namespace zerel::editor
