// Projection and pointer rays of the viewport rectangle.
#include "editor/ui/viewport/view_geometry.h"

#include <algorithm>

namespace zerel::editor {

// Maps between world space and the viewport rectangle, whose y grows downward while clip y grows
// upward. Projection and pointer rays share the width over height ratio, so they agree when given
// the same camera and rectangle; the height must not be zero.
float distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const float length_squared = dot(ab, ab);
    if (!(length_squared > 0.0f)) return distance(p, a);
    const float t = std::clamp(dot(p - a, ab) / length_squared, 0.0f, 1.0f);
    return distance(p, a + ab * t);
}

Mat4 view_projection_for(const OrbitCamera& camera, const ScreenRect& rect) {
    return camera.view_projection(rect_width(rect) / rect_height(rect));
}

std::optional<Vec2> project_to_screen(const Mat4& view_projection, const ScreenRect& rect, Vec3 world) {
    const Vec4 clip = view_projection * Vec4{world.x, world.y, world.z, 1.0f};
    // Tested before the divide, since a negative w would mirror the point across the centre.
    if (!(clip.w > kMinClipW)) return std::nullopt;
    const Vec2 centre = rect_centre(rect);
    return Vec2{centre.x + clip.x / clip.w * rect_width(rect) * 0.5f,
                centre.y - clip.y / clip.w * rect_height(rect) * 0.5f};
}

Ray pointer_ray(const OrbitCamera& camera, const ScreenRect& rect, Vec2 point) {
    const float width = rect_width(rect), height = rect_height(rect);
    const float x = (point.x - rect.min_x) / width * 2.0f - 1.0f;
    // In a rectangle 200 high, a point 50 below the top gives 0.5.
    const float y = 1.0f - (point.y - rect.min_y) / height * 2.0f;
    return camera.screen_ray(x, y, width / height);
}

}  // namespace zerel::editor
