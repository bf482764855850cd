// Markers, click selection and box selection.
#include "editor/ui/viewport/selection_rules.h"

#include <algorithm>
#include <cmath>

#include "core/math/vec.h"
#include "core/scene/transform_math.h"
#include "editor/ui/viewport/gizmo.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

namespace {

// Turns clicks and boxes in the viewport into changes of an ordered list of selected ids, and
// finds the marker under the pointer. Clicks and boxes follow one rule: toggle wins over add, add
// never appends an id twice, and without a modifier the old selection is replaced. The player
// spawn takes part under its own marker id.
bool contains(const std::vector<uint32_t>& selection, uint32_t id) {
    return std::find(selection.begin(), selection.end(), id) != selection.end();
}

void toggle(std::vector<uint32_t>& selection, uint32_t id) {
    auto found = std::find(selection.begin(), selection.end(), id);
    if (found != selection.end())
        selection.erase(found);
    else
        selection.push_back(id);
}

// Clamped before the cast, because converting a float outside the byte's range is undefined: a
// light value of 2.0 at scale 255 is 510 and becomes 255.
uint8_t colour_byte(float value, float scale) {
    return static_cast<uint8_t>(std::clamp(value * scale, 0.0f, 255.0f));
}

}  // namespace

std::vector<ViewportMarker> viewport_markers(const Scene& scene, const OrbitCamera& camera,
                                             const ScreenRect& rect) {
    std::vector<ViewportMarker> markers =
        entities_in_screen_rect(scene, camera, {rect.min_x, rect.min_y}, {rect.max_x, rect.max_y});
    // A stable partition keeps the Empties in the order they came while the spawn moves to the
    // end; hovered_marker settles ties by that order.
    std::stable_partition(markers.begin(), markers.end(),
                          [](const ViewportMarker& marker) { return marker.id != kPlayerSpawnMarker; });
    return markers;
}

std::optional<size_t> hovered_marker(std::span<const ViewportMarker> markers, Vec2 pointer) {
    std::optional<size_t> best;
    float best_distance = 0.0f;
    for (size_t i = 0; i < markers.size(); ++i) {
        const float d = distance(markers[i].point, pointer);
        // Written as a negation so that a distance that is not a number is skipped too.
        if (!(d < kMarkerReach)) continue;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

bool near_screen_point(std::span<const ViewportMarker> markers, Vec2 point) {
    return std::any_of(markers.begin(), markers.end(), [&](const ViewportMarker& marker) {
        return distance(marker.point, point) < kMarkerReach;
    });
}

void select_clicked(std::vector<uint32_t>& selection, uint32_t id, SelectModifiers modifiers) {
    if (modifiers.toggle)
        toggle(selection, id);
    else if (modifiers.add) {
        if (!contains(selection, id)) selection.push_back(id);
    } else
        selection = {id};
}

void select_nothing(std::vector<uint32_t>& selection, SelectModifiers modifiers) {
    if (!modifiers.toggle && !modifiers.add) selection.clear();
}

std::vector<uint32_t> boxed_ids(const Scene& scene, const OrbitCamera& camera, const ScreenRect& rect, Vec2 a,
                                Vec2 b) {
    // The drag may run in any direction: (50, 80) to (20, 90) gives 20 to 50 by 80 to 90.
    const ScreenRect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    const Mat4 view_projection = view_projection_for(camera, rect);
    auto inside = [&](Vec3 p) {
        const std::optional<Vec2> screen = project_to_screen(view_projection, rect, p);
        return screen && rect_contains(box, *screen);
    };
    std::vector<uint32_t> ids;
    // Read with the same index as scene.objects below, so both lists must have the same order and
    // length.
    const std::vector<WorldEntry> world = scene.world_matrices();
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& object = scene.objects[i];
        if (!world[i].visible || object.locked) continue;
        std::optional<Vec3> point;
        // An Empty is tested at its world origin, the matrix's translation column. Another object
        // that is hidden or collision-only leaves the point unset and is not taken.
        if (object.primitive == PrimitiveKind::Empty) {
            point = world[i].matrix.columns[3].xyz();
        } else if (object.visible && !object.collision_only) {
            const Aabb bounds = object_world_bounds(object, world[i].matrix);
            point = (bounds.min + bounds.max) * 0.5f;
        }
        if (point && inside(*point)) ids.push_back(object.id);
    }
    if (scene.player_spawn && inside(scene.player_spawn->position)) ids.push_back(kPlayerSpawnMarker);
    return ids;
}

void finish_box_selection(std::vector<uint32_t>& selection, const Scene& scene, const OrbitCamera& camera,
                          const ScreenRect& rect, Vec2 start, Vec2 end, SelectModifiers modifiers) {
    // Both axes must stay under the minimum: a drag of 30 by 1 is still a box. A click returns
    // before the selection is touched.
    if (std::fabs(end.x - start.x) < kBoxMinimum && std::fabs(end.y - start.y) < kBoxMinimum) return;
    const std::vector<uint32_t> ids = boxed_ids(scene, camera, rect, start, end);
    // A real box that catches nothing therefore empties the selection when no modifier is held.
    if (!modifiers.toggle && !modifiers.add) selection.clear();
    for (uint32_t id : ids) {
        if (modifiers.toggle)
            toggle(selection, id);
        else if (!contains(selection, id))
            selection.push_back(id);
    }
}

MarkerStyle marker_style(const Object& object) {
    // The first match wins: an object with both a light and a script shows L.
    if (object.generator) return {"G", 166, 139, 250};
    if (object.light) {
        const auto& c = object.light->color;
        // White light gives 255, 255, 220, since blue uses the smaller scale.
        return {"L", colour_byte(c[0], 255.0f), colour_byte(c[1], 255.0f), colour_byte(c[2], 220.0f)};
    }
    if (object.audio) return {"A", 110, 200, 230};
    if (object.effect) return {"E", 240, 160, 90};
    if (object.script) return {"S", 166, 139, 250};
    return {"·", 134, 141, 159};
}

MarkerStyle spawn_marker_style() { return {"P", 113, 218, 171}; }

}  // namespace zerel::editor
