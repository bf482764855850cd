// The game UI painter's toolkit inside the editor's UI pass: pointer state,
// widget interaction and the toolkit's own button, checkbox and slider, all
// answered by the current toolkit window. Textures go through the owner.
#pragma once

#include <functional>

#include "game-ui/toolkit.h"

namespace zerel::editor {

struct GameUiTextureHost {
    std::function<TextureId(const std::string& name, const RgbaImage& image)> create;
    std::function<void(TextureId texture)> release;
    std::function<void()> request_repaint;
};

// Used between NewFrame and EndFrame, inside the window the game UI is painted in.
class ImGuiGameUiToolkit : public GameUiToolkit {
public:
    explicit ImGuiGameUiToolkit(GameUiTextureHost host) : host_(std::move(host)) {}

    float pixels_per_point() const override;
    std::optional<Vec2f> pointer_position() const override;
    bool primary_down() const override;
    float body_text_size() const override;
    ToolkitColor style_text_color() const override;
    Interaction interact(uint64_t id, const UiRect& rect, Sense sense) override;
    NativeWidgetAnswer show_native_widget(uint64_t id, const NativeWidgetRequest& request,
                                          ShapeSink& sink) override;
    TextureId create_texture(const std::string& name, const RgbaImage& image) override;
    void release_texture(TextureId texture) override;
    void request_repaint() override;

private:
    GameUiTextureHost host_;
};

}  // namespace zerel::editor
