// The viewport's pointer routing for one frame, over the application state
// and without the UI toolkit: continue a handle drag, finish a box selection,
// continue a generator-handle drag, or, when idle, route a new press to the
// generator handles, the transform handles or a box selection, mark clicks
// that landed on a handle and keep the hover pick current.
#pragma once

#include <cstdint>
#include <optional>

#include "core/math/vec.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/viewport/viewport_state.h"

namespace zerel::editor {

class EditorApp;

struct PointerFrame {
    ScreenRect rect;
    std::optional<Vec2> pointer;
    std::optional<Vec2> press_origin;
    bool primary_down = false;
    bool hovered = false;
    // A primary click completed this frame. The toolkit's keyboard navigation is off, so a keyboard
    // activation of the area never stands for one.
    bool clicked = false;
    bool drag_started = false;  // a primary drag began this frame
    bool alt = false, ctrl = false, shift = false, command = false;
};

void update_viewport_pointer(EditorApp& app, ViewportState& state, GizmoTool tool, const PointerFrame& frame);

// Ends a handle drag: one undo step over its start scene, or nothing when
// the scene is unchanged. Also when play starts.
void finish_gizmo_drag(EditorApp& app, ViewportState& state);

// Ends a generator-handle drag; its live edits become one undo step.
void finish_generator_drag(EditorApp& app, ViewportState& state);

// Clears the pointer state while playing or in player mode.
void end_viewport_pointer(EditorApp& app, ViewportState& state);

// Republishes the edit scene when it differs from the shared snapshot.
void publish_edit_scene(EditorApp& app, ViewportState& state);

// The index of the picked generator point when it belongs to entity `id`.
std::optional<size_t> selected_point_index(const EditorApp& app, uint32_t id);

// Delete on a picked point of the primary entity's generator: the point leaves the node's point list as
// one undo step, and the previous point is picked. False, changing nothing, when there is no such point.
bool remove_selected_edit_point(EditorApp& app);

GizmoContext gizmo_context(const EditorApp& app, const ViewportState& state, GizmoTool tool,
                           bool player_mode);

}  // namespace zerel::editor
