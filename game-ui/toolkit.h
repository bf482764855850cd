// What the game UI painter needs of the immediate-mode UI toolkit it paints
// into: pointer state, interaction answers for a widget id, the toolkit's own
// button, checkbox and slider, textures and repaint requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/image/image_decoder.h"
#include "game-ui/game_ui_types.h"
#include "game-ui/shape_sink.h"

namespace zerel {

enum class Sense { Hover, Click, ClickAndDrag };

struct Interaction {
    bool hovered = false;
    bool pressed = false;  // a pointer button held down on the widget
    bool clicked = false;
    bool primary_click = false;   // primary-button click or keyboard activation
    std::optional<Vec2> pointer;  // the interaction pointer position
};

struct OverrideFont {
    std::string family;
    float size = 0;  // points
    bool operator==(const OverrideFont&) const = default;
};

// The toolkit's standard button, checkbox or slider placed in `rect`,
// dressed in the game's colours when `custom_style` is set.
struct NativeWidgetRequest {
    std::optional<OverrideFont> override_font;
    bool disabled = false;
    bool custom_style = false;
    ToolkitColor resolved_text_color;
    // Used with custom_style: background of the three widget states and the accent.
    ToolkitColor inactive_fill;
    ToolkitColor hovered_fill;
    ToolkitColor active_fill;
    ToolkitColor selection;
    uint32_t kind = 0;  // 1 button, 2 checkbox, anything else a slider
    std::string_view text;
    float value = 0;
    float min = 0;
    float max = 0;
    UiRect rect;
};

struct NativeWidgetAnswer {
    bool event = false;
    float value = 0;
    bool hovered = false;
    bool pressed = false;
};

class GameUiToolkit {
public:
    virtual ~GameUiToolkit() = default;
    virtual float pixels_per_point() const = 0;
    virtual std::optional<Vec2> pointer_position() const = 0;
    virtual bool primary_down() const = 0;
    virtual float body_text_size() const = 0;
    virtual ToolkitColor style_text_color() const = 0;
    // Registers an interactive widget for this frame; `id` is stable per game widget id.
    virtual Interaction interact(uint64_t id, const UiRect& rect, Sense sense) = 0;
    virtual NativeWidgetAnswer show_native_widget(uint64_t id, const NativeWidgetRequest& request,
                                                  ShapeSink& sink) = 0;
    // `pixels` are premultiplied 8-bit RGBA.
    virtual Result<TextureId> create_texture(const std::string& name, const RgbaImage& image) = 0;
    virtual void release_texture(TextureId texture) = 0;
    virtual void request_repaint() = 0;
};

// The interaction id of a game widget: stable per id, apart from the editor's own ids.
uint64_t game_ui_interaction_id(uint32_t widget_id);

}  // namespace zerel
