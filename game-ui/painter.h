// The painter of a playing game's interface: places every widget of a frame
// in the target rect, draws it into a shape sink, lets the toolkit answer
// hover, press and click, and hands back the events and pointer state.
#pragma once

#include <filesystem>
#include <optional>
#include <unordered_map>

#include "game-ui/box.h"
#include "game-ui/fonts.h"
#include "game-ui/images.h"
#include "game-ui/toolkit.h"

namespace zerel {

class GameUiPainter {
public:
    explicit GameUiPainter(GameUiToolkit& toolkit, size_t glyph_capacity = kDefaultGlyphCacheCapacity);

    // Called before every paint; a different folder drops fonts, images and per-paint maps.
    void set_project_dir(std::optional<std::filesystem::path> folder);

    GameUiPaintOutput paint(ShapeSink& sink, const UiRect& target, const GameUiFrame& frame);

    GameUiFonts& fonts() { return fonts_; }
    const GameUiImages& images() const { return images_; }
    const std::unordered_map<uint32_t, UiRect>& widget_rects() const { return widget_rects_; }
    const std::unordered_map<uint32_t, float>& sent_slider_values() const { return sent_slider_values_; }

private:
    void paint_game_ui_widget(ShapeSink& sink, const UiRect& target, const GameUiWidget& widget,
                              GameUiPaintOutput& out);

    GameUiToolkit& toolkit_;
    std::optional<std::filesystem::path> project_dir_;  // as handed over: compared component by component
    std::optional<std::filesystem::path> canonical_project_dir_;
    GameUiFonts fonts_;
    GameUiImages images_;
    std::unordered_map<uint32_t, UiRect> widget_rects_;
    std::unordered_map<uint32_t, float> sent_slider_values_;
};

}  // namespace zerel
