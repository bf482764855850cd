// The game's own look of checkboxes, switches and sliders (with slider value
// de-duplication during a press), stroked arcs and polylines.
#pragma once

#include <unordered_map>

#include "game-ui/box.h"
#include "game-ui/paint_context.h"

namespace zerel {

struct ControlEvent {
    bool due = false;
    float value = 0;
};

ControlEvent paint_custom_game_ui_control(GameUiPaintContext& ctx,
                                          std::unordered_map<uint32_t, float>& sent_slider_values,
                                          const GameUiWidget& widget, const UiRect& rect,
                                          ToolkitColor text_color, const Interaction& interaction);

void paint_game_ui_arc(ShapeSink& sink, const GameUiWidget& widget, float target_height, const UiRect& rect);

// Returns the rect to record: the points' bounding box for two or more points, else `rect`.
UiRect paint_game_ui_path(ShapeSink& sink, const GameUiWidget& widget, const UiRect& target,
                          const UiRect& rect, Vec2 anchor_point);

// Segments of an arc of radius `radius` sweeping `sweep` radians: one per 3 points, 4..512.
int game_ui_arc_segments(float radius, float sweep);

}  // namespace zerel
