// Transform-handle geometry and hit testing.
#include "editor/ui/viewport/gizmo.h"

#include <cmath>
#include <numbers>

#include "core/math/angles.h"
#include "core/math/quat.h"
#include "core/scene/object_lookup.h"
#include "core/scene/transform_math.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

namespace {

// Works out where the transform handles sit and which part lies under a screen point. gizmo_frame
// fixes pivot, axes, length and projection, and the plane, ring and axis helpers read nothing but
// that frame, so they agree with each other. A frame whose subject stays None has no handles, and
// hit_test_gizmo returns at once. Otherwise each part within reach is offered with a score in
// pixels to a Candidate, which keeps the lowest score and, on a tie, the part offered first.
struct Candidate {
    std::optional<GizmoPart> part;
    float score = 0.0f;

    void offer(GizmoPart candidate, float candidate_score) {
        if (!part || candidate_score < score) {
            part = candidate;
            score = candidate_score;
        }
    }
};

// A point inside lies on the same side of all four edges. Either sign is accepted because the
// projected square winds the other way when seen from behind. Points on an edge count as inside.
bool quad_contains(const std::array<Vec2, 4>& quad, Vec2 p) {
    bool all_positive = true, all_negative = true;
    for (size_t i = 0; i < 4; ++i) {
        const Vec2 a = quad[i], b = quad[(i + 1) % 4];
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        all_positive = all_positive && cross >= 0.0f;
        all_negative = all_negative && cross <= 0.0f;
    }
    return all_positive || all_negative;
}

}  // namespace

std::array<Vec3, 3> rotation_axes(Vec3 euler_degrees) {
    const Mat3 r = rotation_matrix(quat_from_euler_degrees(euler_degrees));
    return {normalize(r.columns[0]), normalize(r.columns[1]), normalize(r.columns[2])};
}

GizmoFrame gizmo_frame(const GizmoContext& context, const ScreenRect& rect) {
    GizmoFrame frame;
    frame.rect = rect;
    if (context.no_handles || context.selection.empty() || context.scene == nullptr) return frame;
    const Scene& scene = *context.scene;
    const uint32_t primary = context.selection.back();
    SubjectPose pose;
    if (primary == kPlayerSpawnMarker) {
        // The spawn has a position and a yaw but no scale, so the Scale tool gets an empty frame.
        if (context.tool == GizmoTool::Scale || !scene.player_spawn) return frame;
        pose = {scene.player_spawn->position, {0.0f, to_degrees(scene.player_spawn->yaw), 0.0f}};
        frame.subject = GizmoSubject::PlayerSpawn;
    } else {
        const std::optional<Transform> world = scene.world_transform(primary);
        if (!world) return frame;
        pose = {world->position, world->rotation};
        frame.subject = GizmoSubject::Entity;
    }
    frame.pivot = pose.position;
    // The Scale tool works along the subject's own axes whatever the space setting says.
    frame.local = context.tool == GizmoTool::Scale || context.space == GizmoSpace::Local;
    if (frame.local) frame.axes = rotation_axes(pose.rotation);
    frame.eye = context.camera.eye();
    const Vec3 to_eye = frame.pivot - frame.eye;
    // Growing with eye distance and field of view keeps the handles about the same size on screen:
    // 90 degrees at distance 10 gives 0.28 * 1 * 10 = 2.8. The 0.05 floor keeps the length above
    // zero when the eye is at the pivot.
    frame.length =
        0.28f * std::tan(context.camera.fov_degrees * 0.0174532924f * 0.5f) * std::max(length(to_eye), 0.05f);
    frame.view_projection = view_projection_for(context.camera, rect);
    return frame;
}

std::optional<std::array<Vec2, 4>> gizmo_plane_quad(const GizmoFrame& frame, int axis) {
    // The two other axes in cyclic order: axis 1 gives 2 and 0.
    const int f = (axis + 1) % 3, g = (axis + 2) % 3;
    const Vec3 view = normalize(frame.eye - frame.pivot);
    // This is the sine of the angle between the view and the plane, so the 0.2 limit hides the
    // square below about 11.5 degrees.
    const float facing = std::fabs(dot(view, frame.axes[axis]));
    if (!(facing >= 0.2f)) return std::nullopt;  // edge-on, or a zero-length view vector (NaN)
    const Vec3 F = frame.axes[f] * frame.length, G = frame.axes[g] * frame.length;
    // The corners run around the square in order, as quad_contains needs.
    const Vec3 corners[4] = {frame.pivot + F * 0.25f + G * 0.25f, frame.pivot + F * 0.5f + G * 0.25f,
                             frame.pivot + F * 0.5f + G * 0.5f, frame.pivot + F * 0.25f + G * 0.5f};
    std::array<Vec2, 4> quad;
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<Vec2> p = project_to_screen(frame.view_projection, frame.rect, corners[i]);
        if (!p) return std::nullopt;
        quad[i] = *p;
    }
    return quad;
}

// 64 segments need 65 points; the last one falls on the first and closes the ring. Point 16 is a
// quarter turn and lies on v.
std::array<Vec3, 65> gizmo_ring_points(const GizmoFrame& frame, int axis) {
    std::array<Vec3, 65> points;
    const Vec3 u = frame.axes[(axis + 1) % 3], v = frame.axes[(axis + 2) % 3];
    for (size_t i = 0; i <= 64; ++i) {
        const float t = static_cast<float>(i) / 64.0f * 2.0f * std::numbers::pi_v<float>;
        points[i] = frame.pivot + (u * std::cos(t) + v * std::sin(t)) * frame.length;
    }
    return points;
}

std::optional<Vec2> gizmo_axis_end(const GizmoFrame& frame, Vec2 pivot_screen, int axis) {
    const std::optional<Vec2> end =
        project_to_screen(frame.view_projection, frame.rect, frame.pivot + frame.axes[axis] * frame.length);
    // An axis pointing at the eye shrinks to a spot on screen and gives no usable direction. The
    // negated test also drops a NaN distance.
    if (!end || !(distance(*end, pivot_screen) >= kArrowReach)) return std::nullopt;
    return end;
}

std::optional<GizmoPart> hit_test_gizmo(const GizmoFrame& frame, GizmoTool tool, Vec2 point) {
    if (frame.subject == GizmoSubject::None) return std::nullopt;
    const std::optional<Vec2> pivot = project_to_screen(frame.view_projection, frame.rect, frame.pivot);
    if (!pivot) return std::nullopt;
    Candidate best;
    switch (tool) {
        case GizmoTool::Move:
            // The square's fixed score of 6 settles overlaps: an arrow closer than 6 px beats it,
            // one between 6 and 8 px loses to it.
            for (int i = 0; i < 3; ++i) {
                if (std::optional<Vec2> end = gizmo_axis_end(frame, *pivot, i)) {
                    const float score = distance_to_segment(point, *pivot, *end);
                    if (score <= kArrowReach) best.offer({GizmoPartKind::Axis, i, frame.pivot}, score);
                }
                if (std::optional<std::array<Vec2, 4>> quad = gizmo_plane_quad(frame, i))
                    if (quad_contains(*quad, point))
                        best.offer({GizmoPartKind::Plane, i, frame.pivot}, kPlaneScore);
            }
            break;
        case GizmoTool::Rotate:
            for (int i = 0; i < 3; ++i) {
                // The spawn turns by yaw alone, so only the ring about y can be hit.
                if (frame.subject == GizmoSubject::PlayerSpawn && i != 1) continue;
                const std::array<Vec3, 65> ring = gizmo_ring_points(frame, i);
                for (size_t s = 0; s < 64; ++s) {
                    const std::optional<Vec2> a =
                        project_to_screen(frame.view_projection, frame.rect, ring[s]);
                    const std::optional<Vec2> b =
                        project_to_screen(frame.view_projection, frame.rect, ring[s + 1]);
                    // Only this segment is skipped, so the rest of a partly projected ring can
                    // still be grabbed.
                    if (!a || !b) continue;
                    const float score = distance_to_segment(point, *a, *b);
                    if (score <= kRingReach) best.offer({GizmoPartKind::Ring, i, ring[s]}, score);
                }
            }
            break;
        case GizmoTool::Scale: {
            // Halving the distance doubles the reach to 10 px and favours the centre over the
            // axes: 8 px away scores 4.
            const float centre = 0.5f * distance(point, *pivot);
            if (centre <= kCentreReach) best.offer({GizmoPartKind::ScaleUniform, 0, frame.pivot}, centre);
            for (int i = 0; i < 3; ++i) {
                const std::optional<Vec2> end = gizmo_axis_end(frame, *pivot, i);
                if (!end) continue;
                // The first fifth of the axis is left out, which leaves room for the uniform
                // handle at the pivot.
                const Vec2 start = *pivot + (*end - *pivot) * 0.2f;
                const float score = distance_to_segment(point, start, *end);
                if (score <= kArrowReach) best.offer({GizmoPartKind::ScaleAxis, i, frame.pivot}, score);
            }
            break;
        }
    }
    return best.part;
}

}  // namespace zerel::editor
