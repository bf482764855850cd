// entities_in_screen_rect: one projection per candidate, world matrices
// computed once per call.
#include "editor/edit/viewport_markers.h"

#include <cmath>
#include <optional>

#include "core/math/matrix.h"
#include "core/scene/scene.h"

namespace zerel {

namespace {

// Finds where entities without a surface appear on screen. entities_in_screen_rect builds one
// camera projection from the rectangle's aspect ratio, then runs the player spawn and the
// qualifying Empties through it. A point that fails to project yields no marker, so the result can
// be shorter than the list of candidates, or empty.
constexpr float kMarkerNdcBound = 1.2f;

struct ScreenProjection {
    Mat4 view_projection;
    Vec2 centre;
    float width;
    float height;

    std::optional<Vec2> project(Vec3 p) const {
        const Vec4 clip = view_projection * Vec4{p.x, p.y, p.z, 1.0f};
        // A point behind the camera would come out mirrored after the division by w; the negated
        // test also refuses NaN.
        if (!(clip.w > 0.0f)) return std::nullopt;
        const float x = clip.x / clip.w;
        const float y = clip.y / clip.w;
        if (!(std::fabs(x) <= kMarkerNdcBound && std::fabs(y) <= kMarkerNdcBound)) return std::nullopt;
        // Device y points up and screen y down, hence the minus. In a rectangle from (0, 0) to
        // (800, 600), (0.5, 0.5) lands on (600, 150), while x = 1.2 gives 880, outside the
        // rectangle.
        return Vec2{centre.x + x * width / 2.0f, centre.y - y * height / 2.0f};
    }
};

}  // namespace

std::vector<ViewportMarker> entities_in_screen_rect(const Scene& scene, const OrbitCamera& camera,
                                                    Vec2 rect_min, Vec2 rect_max) {
    std::vector<ViewportMarker> markers;
    const float width = rect_max.x - rect_min.x;
    const float height = rect_max.y - rect_min.y;
    if (!(width > 0.0f && height > 0.0f)) return markers;
    const ScreenProjection projection{camera.view_projection(width / height),
                                      {(rect_min.x + rect_max.x) / 2.0f, (rect_min.y + rect_max.y) / 2.0f},
                                      width,
                                      height};
    if (scene.player_spawn) {
        if (const std::optional<Vec2> point = projection.project(scene.player_spawn->position))
            markers.push_back({kPlayerSpawnMarker, *point});
    }
    const std::vector<WorldEntry> world = scene.world_matrices();
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& object = scene.objects[i];
        if (object.primitive != PrimitiveKind::Empty || !world[i].visible || object.locked) continue;
        // The fourth column of a world matrix is its translation, so a child Empty is marked where
        // its parents have put it.
        const Vec4 origin = world[i].matrix.columns[3];
        if (const std::optional<Vec2> point = projection.project(origin.xyz()))
            markers.push_back({object.id, *point});
    }
    return markers;
}

}  // namespace zerel
