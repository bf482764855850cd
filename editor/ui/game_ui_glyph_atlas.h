// The game UI's glyphs on the GPU: FreeType's bitmaps of the painter's fonts
// packed into one atlas texture, drawn as textured quads. The atlas is a grid
// of pages, each cut into square cells of one size class; when it is full the
// least recently drawn glyphs (never one drawn in this frame) give up their
// cells, so its memory stays fixed however many sizes a resize brings.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "editor/ui/game_ui_toolkit.h"
#include "game-ui/fonts.h"

namespace zerel::editor {

// Where a glyph lies in the atlas and how it sits on its pen position, in pixels of its bitmap; `scale`
// turns those into pixels of the size asked for (above 1 for a glyph drawn smaller to fit a cell).
struct AtlasGlyph {
    ImVec2 uv_min, uv_max;
    float left = 0;  // from the pen position to the bitmap's left edge
    float top = 0;   // from the baseline up to the bitmap's top edge
    uint32_t width = 0, height = 0;
    float scale = 1;
};

class GameUiGlyphAtlas {
public:
    static constexpr uint32_t kSide = 1024;
    static constexpr uint32_t kPageSide = 256;
    static constexpr uint32_t kPages = (kSide / kPageSide) * (kSide / kPageSide);
    static constexpr std::array<uint32_t, 5> kCellSizes{16, 32, 64, 128, 256};

    // `fonts` rasterise the glyphs (the painter's); `host` makes and updates the texture.
    GameUiGlyphAtlas(GameUiFonts& fonts, GameUiTextureHost host) : fonts_(fonts), host_(std::move(host)) {}
    ~GameUiGlyphAtlas();
    GameUiGlyphAtlas(const GameUiGlyphAtlas&) = delete;
    GameUiGlyphAtlas& operator=(const GameUiGlyphAtlas&) = delete;

    // The glyph of `codepoint`, placed on a miss; one larger than the largest cell is placed from a
    // smaller rasterisation, to be drawn scaled up. None when it has no pixels, has no room left in
    // this frame, or there is no texture.
    std::optional<AtlasGlyph> glyph(const std::string& family, uint32_t pixel_size, uint32_t codepoint);
    // Uploads the cells written since the last flush; call before the frame is submitted.
    void flush();

    TextureId texture() const { return texture_; }
    size_t glyph_count() const { return entries_.size(); }
    // The atlas pixels as uploaded (premultiplied RGBA), for tests.
    const RgbaImage& pixels() const { return pixels_; }

private:
    using Key = std::tuple<std::string, uint32_t, uint32_t>;  // family, pixel size, codepoint
    struct Entry {
        uint32_t page = 0, cell = 0;
        AtlasGlyph placed;
        uint64_t last_used = 0;
    };
    struct Page {
        uint32_t cell_size = 0;  // 0: not given to a size class yet
        std::vector<std::optional<Key>> cells;
    };

    bool ready();
    std::optional<std::pair<uint32_t, uint32_t>> allocate(uint32_t cell_size, uint64_t frame);
    void evict(const Key& key);
    void clear_cell(uint32_t page, uint32_t cell);
    std::array<uint32_t, 2> cell_origin(uint32_t page, uint32_t cell) const;
    void mark_dirty(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

    GameUiFonts& fonts_;
    GameUiTextureHost host_;
    TextureId texture_ = 0;
    bool failed_ = false;
    RgbaImage pixels_;
    std::array<Page, kPages> pages_{};
    std::map<Key, Entry> entries_;
    std::optional<std::array<uint32_t, 4>> dirty_;  // x0, y0, x1, y1
    uint64_t fonts_generation_ = 0;
};

}  // namespace zerel::editor
