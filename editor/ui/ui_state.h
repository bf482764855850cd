// The window side of the editor's state: what the UI pass, the shortcuts and
// the input hooks keep between frames besides the application state.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/math/vec.h"
#include "editor/app/messages.h"
#include "editor/ui/hierarchy/hierarchy_rows.h"
#include "editor/ui/synthetic_input.h"

namespace zerel::editor {

struct ScreenRect {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

struct ViewportState;

enum class GizmoTool : uint8_t { Move = 0, Rotate = 1, Scale = 2 };

inline constexpr size_t kFrameHistory = 120;

struct EditorUi {
    UiInputQueue input;
    bool injected_pass = false;  // this frame plays a synthetic input pass

    // Frame detection and timing.
    std::optional<uint64_t> last_ui_pass;
    std::optional<MonotonicInstant> last_frame_instant;
    bool new_frame = false;
    std::deque<float> frame_ms_history;
    float ui_pass_ms = 0.0f;

    // Modes and windows.
    bool player_view = false;
    bool exported_game = false;
    bool play_toggle_requested = false;
    bool import_window_open = false;
    bool profiler_open = false;
    bool overlay_measured = false;

    // Pointer and keyboard ownership.
    bool mouse_captured = false;
    bool window_focused = true;      // the window has input focus
    std::optional<Vec2> raw_motion;  // this frame's relative motion of a locked pointer
    bool viewport_look_active = false;
    bool viewport_game_input = false;
    std::optional<ScreenRect> viewport_rect;
    unsigned viewport_area_id = 0;     // the toolkit's identity of the viewport area, from the last frame
    unsigned script_text_area_id = 0;  // the Script editor's text area, from the last frame it was drawn
    std::optional<ScreenRect> hierarchy_rect;
    HierarchyRowCache hierarchy_rows;
    std::optional<ScreenRect> asset_panel_rect;
    std::optional<std::string> selected_asset;
    std::optional<std::string> open_script;
    std::optional<std::string> goto_line_prompt;
    std::optional<std::string> new_scene_name;
    GizmoTool gizmo_tool = GizmoTool::Move;
    std::shared_ptr<ViewportState> viewport;  // made by the viewport panel
};

// A player run ("--player" or an exported game) shows the player view and starts play in its first pass.
void set_launch_view(EditorUi& ui, bool player, bool exported_game);

}  // namespace zerel::editor
