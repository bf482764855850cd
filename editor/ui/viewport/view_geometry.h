// The viewport's screen geometry: projecting world points into the viewport
// rectangle, the pointer ray through a screen point, and the small 2D
// measures (distances to points and segments) the hit tests share.
#pragma once

#include <cmath>
#include <optional>

#include "core/math/matrix.h"
#include "core/math/orbit_camera.h"
#include "core/math/ray.h"
#include "core/math/vec.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

// Points behind or at the camera (clip w at most this) are not shown.
inline constexpr float kMinClipW = 1e-4f;

inline float rect_width(const ScreenRect& r) { return r.max_x - r.min_x; }
inline float rect_height(const ScreenRect& r) { return r.max_y - r.min_y; }
inline Vec2 rect_centre(const ScreenRect& r) {
    return {(r.min_x + r.max_x) * 0.5f, (r.min_y + r.max_y) * 0.5f};
}
// Borders included.
inline bool rect_contains(const ScreenRect& r, Vec2 p) {
    return p.x >= r.min_x && p.x <= r.max_x && p.y >= r.min_y && p.y <= r.max_y;
}

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Distance from p to the closest point of the segment a..b (parameter
// clamped to 0..1; a zero-length segment uses a).
float distance_to_segment(Vec2 p, Vec2 a, Vec2 b);

// The camera's view-projection for the rectangle's aspect ratio.
Mat4 view_projection_for(const OrbitCamera& camera, const ScreenRect& rect);
// The screen point of a world point, or none when it is behind the camera.
std::optional<Vec2> project_to_screen(const Mat4& view_projection, const ScreenRect& rect, Vec3 world);
// The ray from the eye through a screen point; unit direction.
Ray pointer_ray(const OrbitCamera& camera, const ScreenRect& rect, Vec2 point);

}  // namespace zerel::editor
