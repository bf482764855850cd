// Which pixels of a window image a paint changes. A CPU device draws every pixel of the UI in
// software, tens of milliseconds a paint beside a traced frame; a paint that only lights a button
// draws that button's tiles again over the picture the image already holds.
//
// The image is cut into square tiles, and each tile keeps a hash of every triangle the toolkit's
// draw data puts over it, in order: its vertices, its scissor and its texture with the version of
// that texture's pixels. A tile whose hash equals the one of the paint the image holds shows the
// same pixels, so only the tiles whose hashes differ are cleared and drawn again.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zerel::editor {

// A rectangle of framebuffer pixels, [x, x + width) × [y, y + height).
struct PixelRect {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Tells the version of the pixels a texture id draws: it changes whenever they do.
using TextureVersion = std::function<uint64_t(ImTextureID)>;

class PaintTiles {
public:
    static constexpr uint32_t kTile = 32;  // pixels a side

    // The tiles of `draw_data` painted over a `width`×`height` framebuffer.
    static PaintTiles of(const ImDrawData& draw_data, uint32_t width, uint32_t height,
                         const TextureVersion& version);

    // The rectangles (of whole tiles, cut at the framebuffer's edge) where this paint differs from
    // `before`; the whole framebuffer when `before` is another size.
    std::vector<PixelRect> changed_since(const PaintTiles& before) const;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    uint32_t width_ = 0, height_ = 0;
    uint32_t columns_ = 0, rows_ = 0;
    std::vector<uint64_t> hashes_;  // row by row
};

// The framebuffer pixels the toolkit's backend lets a command draw: its clip rectangle mapped
// and cut as the backend does before it sets the scissor. Empty when it draws nothing.
PixelRect command_scissor(const ImDrawData& draw_data, const ImDrawCmd& command);

// While it lives, the draw commands of `draw_data` draw only inside `rects`: each command is
// repeated once per rectangle its scissor meets, clipped to it (callbacks stay as they were). The
// commands are given back when it ends. For draw data at a framebuffer scale of 1, where a clip
// rectangle of whole pixels maps to the same scissor.
class ClipDrawData {
public:
    ClipDrawData(ImDrawData& draw_data, const std::vector<PixelRect>& rects);
    ~ClipDrawData();
    ClipDrawData(const ClipDrawData&) = delete;
    ClipDrawData& operator=(const ClipDrawData&) = delete;

private:
    ImDrawData& draw_data_;
    std::vector<ImVector<ImDrawCmd>> kept_;
};

}  // namespace zerel::editor
