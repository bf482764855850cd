// What every widget painter of one paint shares: the toolkit, fonts, the
// project folder, the sink, the target rect and the output being filled.
#pragma once

#include <filesystem>
#include <limits>
#include <optional>

#include "game-ui/fonts.h"
#include "game-ui/shape_sink.h"
#include "game-ui/toolkit.h"

namespace zerel {

struct GameUiPaintContext {
    GameUiToolkit& toolkit;
    GameUiFonts& fonts;
    const std::optional<std::filesystem::path>& project_dir;
    ShapeSink& sink;
    UiRect target;
    GameUiPaintOutput& out;

    float W() const { return target.width(); }
    float H() const { return target.height(); }
    Vec2 size() const { return {target.width(), target.height()}; }
};

// The wrap width of text that does not wrap.
inline constexpr float kUnwrapped = std::numeric_limits<float>::infinity();

// The widget's text in its font, size, letter spacing and alignment, scaled
// by the target height; `wrap_width` is infinity for none.
TextLayout layout_game_ui_text(GameUiPaintContext& ctx, const GameUiWidget& widget, ToolkitColor color,
                               float wrap_width);

// The family of a widget's font choice for its project font, monospace or proportional.
std::string game_ui_font_family(GameUiPaintContext& ctx, const GameUiWidget& widget);

}  // namespace zerel
