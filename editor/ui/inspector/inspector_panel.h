// The inspector panel: its heading, the selection note, the scene settings,
// the player-spawn editor or the component inspector of the selection, and
// the floating Environment window; one call per UI pass runs the whole
// inspector frame around them.
#pragma once

#include <cstdint>

#include "core/math/vec.h"
#include "core/scene/scene.h"
#include "editor/ui/inspector/inspector_frame.h"

namespace zerel::editor {

class EditorApp;

inline constexpr float kInspectorWidth = 290.0f;
inline constexpr float kInspectorMinWidth = 265.0f;
inline constexpr float kInspectorMaxWidth = 450.0f;

// The inspector's pass: prepares what its widgets need, lays the panel out at the right edge between
// `top` and `bottom` (points taken by the bars), shows the Environment window when it is open and
// `windows_allowed`, and turns what the widgets reported into scene edits. Answers the panel's width.
float apply_inspector_edits(EditorApp& app, float top, float bottom, bool windows_allowed);

// The panel's content for one prepared frame.
void inspector_panel_body(EditorApp& app, InspectorFrame& frame);

// The spawn editor's rows; true when the position, yaw or pitch changed.
bool player_spawn_editor(Scene& scene);

// Whether a widget other than the viewport holds the keyboard.
bool keyboard_held_by_widget();

}  // namespace zerel::editor
