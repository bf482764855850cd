// Painting over the viewport's frame: the transform handles with the drag
// readout, the hover outline, the screen markers, the box-selection
// rectangle, generator guides and handle discs, and the hint line.
#pragma once

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/scene/scene.h"
#include "editor/edit/viewport_markers.h"
#include "editor/ui/viewport/generator_handles.h"
#include "editor/ui/viewport/gizmo.h"
#include "editor/ui/viewport/gizmo_drag.h"

namespace zerel::editor {

inline constexpr ImU32 kAccent = IM_COL32(166, 139, 250, 255);
inline constexpr ImU32 kHoverGold = IM_COL32(255, 214, 120, 255);
inline constexpr ImU32 kDimGrey = IM_COL32(134, 141, 159, 255);

void paint_gizmo(ImDrawList& draw, const GizmoFrame& frame, GizmoTool tool, std::optional<GizmoPart> active,
                 const GizmoDrag* drag, std::optional<Vec2> pointer);

// Draws the outline and writes the entity's name at `name_at`; the height of the name as written
// (a name of several lines is as tall as they are), or nothing when the entity or its transform is
// gone and nothing was drawn.
std::optional<float> paint_hover_outline(ImDrawList& draw, const Scene& scene, const GizmoFrame& view,
                                         uint32_t id, ImVec2 name_at);

// `hovered` is an index into `markers`, whose name is written at `name_at`.
void paint_markers(ImDrawList& draw, const Scene& scene, const GizmoFrame& view,
                   std::span<const ViewportMarker> markers, std::optional<size_t> hovered,
                   std::span<const uint32_t> selection, ImVec2 name_at);

void paint_box_selection(ImDrawList& draw, Vec2 start, Vec2 pointer);

void paint_generator_guides(ImDrawList& draw, const Scene& scene, const GizmoFrame& view,
                            const GeneratorHandleSet& set, const std::optional<GeneratorHandleHit>& hovered,
                            const std::optional<GeneratorHandleDrag>& dragged,
                            std::optional<size_t> active_point, bool point_editing);

// The hint's leading pieces (parted by "  ·  ") that fit `width` at 11 points: a narrow viewport
// drops whole pieces from the end instead of cutting one mid-word; a first piece too wide ends in "…".
std::string fitting_hint(std::string_view text, float width);
void paint_hint_line(ImDrawList& draw, ImVec2 min, ImVec2 max, std::string_view text);
void paint_crosshair(ImDrawList& draw, ImVec2 centre);

}  // namespace zerel::editor
