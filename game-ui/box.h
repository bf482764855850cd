// The drawing primitives every widget is made of: a box (rounded rect or
// ellipse; solid, gradient or image), its gradient mesh, the state colours
// and selection outline, and a laid-out text block placed in a rect.
#pragma once

#include <optional>
#include <vector>

#include "game-ui/game_ui_types.h"
#include "game-ui/shape_sink.h"

namespace zerel {

enum GradientKind : uint32_t {
    kGradientKindVertical = 32,
    kGradientKindHorizontal = 64,
    kGradientKindRadial = 2048,
    kGradientKindInset = 4096,
};

struct GameUiBoxStyle {
    bool gradient = false;
    uint32_t gradient_kind = 0;
    GameColor second_color;
    GameColor fill_color;
    Vec2 gradient_param;
    float corner_radius = 0;
    float stroke_width = 0;
    ToolkitColor stroke_color;
    float rotation = 0;
    bool ellipse = false;
};

struct GameUiImageFill {
    TextureId texture = 0;
    UiRect uv{0, 0, 1, 1};
};

// The box style rules: gradient from the flags, colours, lengths scaled by the
// target size (W, H). `rotation` and `ellipse` are the kind's choice.
GameUiBoxStyle game_ui_box_style(const GameUiWidget& widget, Vec2 target_size, float rotation, bool ellipse);

void apply_widget_state_color(const GameUiWidget& widget, GameUiBoxStyle& style, const GameColor& base_fill,
                              bool hovered, bool pressed);

// For a selected widget without `no_outline`: a stroke at least 0.003 × H and 2 points wide.
void apply_selection_outline(const GameUiWidget& widget, GameUiBoxStyle& style, float target_height);

void paint_game_ui_box(ShapeSink& sink, const UiRect& rect, const GameUiBoxStyle& style,
                       const std::optional<GameUiImageFill>& image);

// Points of the box's outline relative to its centre, not yet rotated.
std::vector<Vec2> game_ui_box_outline(float half_width, float half_height, const GameUiBoxStyle& style);

MeshShape build_gradient_mesh(Vec2 center, const std::vector<Vec2>& outline, float half_width,
                              float half_height, float rotation, const GameUiBoxStyle& style);

// Draws `text` in `rect` by the alignment flags; returns the rect the text
// takes before rotation.
UiRect paint_game_ui_text(ShapeSink& sink, const UiRect& rect, const std::shared_ptr<const LaidOutText>& text,
                          uint32_t flags, ToolkitColor color, float rotation);

}  // namespace zerel
