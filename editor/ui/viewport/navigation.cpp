// Look, fly, orbit, pan and zoom of the orbit camera.
#include "editor/ui/viewport/navigation.h"

#include <algorithm>
#include <cmath>

#include "editor/edit/framing.h"

namespace zerel::editor {

namespace {

// The pose change of one frame's look, fly, orbit, pan and zoom.
void navigate_pose(OrbitCamera& camera, float& fly_speed, const NavigationInput& input, bool look,
                   NavigationOutcome& outcome) {
    if (look) {
        // The eye is read before the angles change and the target is rebuilt from it afterwards,
        // so look turns the view about a fixed eye. Orbit below leaves the target alone and lets
        // the eye swing.
        const Vec3 eye = camera.eye();
        camera.yaw -= input.delta.x * 0.004f;
        // The limit stays just short of a quarter turn (about 1.571), so the view never points
        // straight up or down.
        camera.pitch = std::clamp(camera.pitch + input.delta.y * 0.004f, -1.55f, 1.55f);
        camera.target = eye - camera.offset() * camera.distance;
        // Scaling by an exponential makes equal scrolls change the speed by equal ratios: 100
        // points multiply it by about 1.35.
        if (input.scroll != 0.0f)
            fly_speed = std::clamp(fly_speed * std::exp(0.003f * input.scroll), kMinFlySpeed, kMaxFlySpeed);
        if (!input.playing) {
            const float x = static_cast<float>(input.right) - static_cast<float>(input.left);
            const float y = static_cast<float>(input.up) - static_cast<float>(input.down);
            const float z = static_cast<float>(input.forward) - static_cast<float>(input.back);
            // Opposite keys cancel to zero, and skipping that case avoids dividing by a zero
            // length.
            if (x != 0.0f || y != 0.0f || z != 0.0f) {
                const float inverse_length = 1.0f / std::sqrt(x * x + y * y + z * z);
                if (std::isfinite(inverse_length)) {
                    // Dividing by the length keeps diagonals no faster than straight flight:
                    // forward plus right gives 0.707 of the step on each. A frame longer than 0.1
                    // s counts as 0.1 s, so a stall cannot throw the camera far.
                    const float step =
                        fly_speed * (input.shift ? 4.0f : 1.0f) * std::min(input.dt, 0.1f) * inverse_length;
                    const Vec3 right{std::cos(camera.yaw), 0.0f, -std::sin(camera.yaw)};
                    const Vec3 forward = -camera.offset();
                    camera.target = camera.target + (right * x + Vec3{0, 1, 0} * y + forward * z) * step;
                }
                outcome.repaint = true;
            }
        }
        // Leaving here keeps the scroll that set the fly speed from also zooming.
        return;
    }

    if (input.dragged) {
        if (input.primary && input.alt && !input.gizmo_drag && !input.box_selection) {
            camera.yaw -= input.delta.x * 0.006f;
            camera.pitch = std::clamp(camera.pitch + input.delta.y * 0.006f, -1.45f, 1.45f);
        }
        if (input.middle) {
            const Vec3 f = normalize(camera.target - camera.eye());
            const Vec3 r = normalize(cross(f, Vec3{0, 1, 0}));
            const Vec3 u = cross(r, f);
            // The pan grows with distance: at distance 10, a 100-point drag shifts the target by
            // 1.5 units.
            camera.target =
                camera.target + (u * input.delta.y - r * input.delta.x) * (camera.distance * 0.0015f);
        }
    }
    if (input.hovered)
        camera.distance = std::clamp(camera.distance * std::exp(-0.002f * input.scroll), kMinCameraDistance,
                                     kMaxCameraDistance);
}

}  // namespace

NavigationOutcome navigate_camera(OrbitCamera& camera, float& fly_speed, bool& mouse_look,
                                  const NavigationInput& input) {
    NavigationOutcome outcome;
    if (input.first_person) {
        // Clearing the flag makes a look after first-person play count as newly started, so it
        // requests focus again.
        mouse_look = false;
        return outcome;
    }
    const bool look = input.secondary && input.pressed_on_area;
    if (look && !mouse_look) outcome.request_focus = true;
    mouse_look = look;
    // Look state follows every pass, but motion is applied once per frame; a repeated pass would
    // add the same delta twice.
    if (!input.first_pass_of_frame) return outcome;

    // A move that leaves no finite pose (a pan or flight far out, where the eye rounds onto the target or
    // past the float range) is not made, as camera.set refuses such a pose.
    const OrbitCamera before = camera;
    navigate_pose(camera, fly_speed, input, look, outcome);
    if (!camera.has_finite_pose()) camera = before;
    return outcome;
}

}  // namespace zerel::editor
