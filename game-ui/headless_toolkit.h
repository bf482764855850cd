// A toolkit without a window: pointer state is set by its owner, widgets
// answer from the pointer's position, and textures are counted, not drawn.
// Tests, benchmarks and headless play paint through it.
#pragma once

#include <map>
#include <vector>

#include "game-ui/toolkit.h"

namespace zerel {

class HeadlessToolkit : public GameUiToolkit {
public:
    // Pointer state of the next frame. A click happens when the primary
    // button goes up over the widget it went down on.
    void set_pointer(std::optional<Vec2> position, bool primary_down);
    void set_pixels_per_point(float ppp) { ppp_ = ppp; }
    // Ends one frame: the pointer's press and release edges are consumed.
    void end_frame();

    float pixels_per_point() const override { return ppp_; }
    std::optional<Vec2> pointer_position() const override { return pointer_; }
    bool primary_down() const override { return primary_down_; }
    float body_text_size() const override { return 14.0f; }
    ToolkitColor style_text_color() const override { return {140, 140, 140, 255}; }
    Interaction interact(uint64_t id, const UiRect& rect, Sense sense) override;
    NativeWidgetAnswer show_native_widget(uint64_t id, const NativeWidgetRequest& request,
                                          ShapeSink& sink) override;
    Result<TextureId> create_texture(const std::string& name, const RgbaImage& image) override;
    void release_texture(TextureId texture) override;
    void request_repaint() override { ++repaint_requests; }

    std::map<TextureId, std::string> textures;         // live textures by name
    std::optional<std::string> texture_failure;        // set: every creation fails with it
    std::vector<NativeWidgetRequest> native_requests;  // of the current frame
    int repaint_requests = 0;

private:
    bool inside(const UiRect& rect) const;

    float ppp_ = 1;
    std::optional<Vec2> pointer_;
    bool primary_down_ = false;
    bool was_down_ = false;
    std::optional<uint64_t> active_id_;  // the widget the primary button went down on
    TextureId next_texture_ = 1;
};

}  // namespace zerel
