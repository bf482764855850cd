// What the viewport keeps between passes besides the application state: the
// handle tool settings, the pointer mode in progress (handle drag, box
// selection, generator-handle drag), the hover pick, navigation and the
// frame exchange's request slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "editor/ui/viewport/frame_exchange.h"
#include "editor/ui/viewport/generator_handles.h"
#include "editor/ui/viewport/gizmo.h"
#include "editor/ui/viewport/gizmo_drag.h"
#include "editor/ui/viewport/picking.h"
#include "editor/ui/viewport/play_game_ui_paint.h"

namespace zerel::editor {

struct ViewportState {
    GizmoSpace space = GizmoSpace::World;
    float fly_speed = 6.0f;
    bool mouse_look = false;
    bool gizmo_click = false;
    bool primary_dragging = false;   // the primary button's drag on the area, for its start
    std::string seen_tool = "move";  // the gizmo.tool command's value last adopted
    std::optional<GizmoPart> hovered_part;
    std::optional<GizmoDrag> drag;  // its start scene is EditorApp::gizmo_drag
    std::optional<Vec2> box_start;
    HoverState hover;
    std::optional<GeneratorHandleDrag> generator_drag;
    uint64_t snapshot_version = 0;
    uint64_t probe_sequence = 0;
    // Shared with the frame-preparation side.
    std::shared_ptr<ViewRequestSlot> requests = std::make_shared<ViewRequestSlot>();
    std::shared_ptr<std::atomic<bool>> wake = std::make_shared<std::atomic<bool>>(false);
    uint64_t wakes_sent = 0;
    // The painter of the playing game's interface, made when first playing.
    std::unique_ptr<PlayGameUi> game_ui;
};

}  // namespace zerel::editor
