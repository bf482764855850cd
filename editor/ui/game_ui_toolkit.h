// The game UI painter's toolkit inside the editor's UI pass: pointer state,
// widget interaction and the toolkit's own button, checkbox and slider, all
// answered by the current toolkit window. Textures go through the owner.
#pragma once

#include <functional>
#include <memory>

#include "game-ui/toolkit.h"

namespace zerel::editor {

class TextureRegistry;

// Pixels handed over are premultiplied, as the painter makes them.
struct GameUiTextureHost {
    std::function<Result<TextureId>(const std::string& name, const RgbaImage& image)> create;
    std::function<void(TextureId texture)> release;
    std::function<void()> request_repaint;
    // Replaces the pixels of a region whose top-left corner is (x, y).
    std::function<void(TextureId texture, uint32_t x, uint32_t y, const RgbaImage& image)> update;
};

// Textures of the UI renderer's registry (none without one, nothing once it is gone); a texture id
// is the registry's texture id; a creation that fails gives the registry's error.
GameUiTextureHost registry_texture_host(const std::shared_ptr<TextureRegistry>& registry,
                                        std::function<void()> request_repaint);

// Used between NewFrame and EndFrame, inside the window the game UI is painted in.
class ImGuiGameUiToolkit : public GameUiToolkit {
public:
    explicit ImGuiGameUiToolkit(GameUiTextureHost host) : host_(std::move(host)) {}

    float pixels_per_point() const override;
    std::optional<Vec2> pointer_position() const override;
    bool primary_down() const override;
    float body_text_size() const override;
    ToolkitColor style_text_color() const override;
    Interaction interact(uint64_t id, const zerel::UiRect& rect, Sense sense) override;
    NativeWidgetAnswer show_native_widget(uint64_t id, const NativeWidgetRequest& request,
                                          ShapeSink& sink) override;
    Result<TextureId> create_texture(const std::string& name, const RgbaImage& image) override;
    void release_texture(TextureId texture) override;
    void request_repaint() override;

private:
    GameUiTextureHost host_;
};

}  // namespace zerel::editor
