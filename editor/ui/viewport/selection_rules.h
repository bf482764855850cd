// Selection in the viewport without the UI: the screen markers of Empties
// and the player spawn with their letters and colours, which marker the
// pointer hovers, click selection with its modifiers, and which entities a
// box selection takes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "editor/edit/viewport_markers.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

// A marker answers the pointer within this many points (strictly less).
inline constexpr float kMarkerReach = 11.0f;
// A box smaller than this on both axes was a click.
inline constexpr float kBoxMinimum = 4.0f;

// The Empties in scene order, then the player spawn.
std::vector<ViewportMarker> viewport_markers(const Scene& scene, const OrbitCamera& camera,
                                             const ScreenRect& rect);

// The nearest marker closer than 11 points; ties keep the earlier one.
std::optional<size_t> hovered_marker(std::span<const ViewportMarker> markers, Vec2 pointer);
// Whether the point lies closer than 11 points to any marker.
bool near_screen_point(std::span<const ViewportMarker> markers, Vec2 point);

struct SelectModifiers {
    bool toggle = false;  // Ctrl or the command key
    bool add = false;     // Shift
};

// A click on an entity or marker: toggle, add when absent, or the id alone.
void select_clicked(std::vector<uint32_t>& selection, uint32_t id, SelectModifiers modifiers);
// A click that hit nothing clears the selection unless a modifier is held.
void select_nothing(std::vector<uint32_t>& selection, SelectModifiers modifiers);

// The ids inside the box: drawn entities by their bounds' centre, Empties by
// their position (effectively visible, not locked), then the player spawn.
std::vector<uint32_t> boxed_ids(const Scene& scene, const OrbitCamera& camera, const ScreenRect& rect, Vec2 a,
                                Vec2 b);
// A released box: nothing when it was a click; else the boxed ids change the
// selection by the modifiers (none empties it first).
void finish_box_selection(std::vector<uint32_t>& selection, const Scene& scene, const OrbitCamera& camera,
                          const ScreenRect& rect, Vec2 start, Vec2 end, SelectModifiers modifiers);

struct MarkerStyle {
    std::string_view letter;
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const MarkerStyle&) const = default;
};
MarkerStyle marker_style(const Object& object);
MarkerStyle spawn_marker_style();

}  // namespace zerel::editor
