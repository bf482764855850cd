// Glyph cells of the game UI's atlas: placement, least-recently-drawn
// eviction and uploads of the rows that changed.
#include "editor/ui/game_ui_glyph_atlas.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zerel::editor {

// Turns a glyph lookup into a place in one texture: a hit only refreshes the entry's frame stamp,
// while a miss rasterises the glyph, claims a cell, writes its pixels into the CPU copy and
// records the entry. Pixels reach the GPU when flush() sends the box of changed texels, so it has
// to run after the frame's lookups. entries_ and the cells of the pages describe the same glyphs
// from two sides and must change together. The texture is made on the first lookup and released
// here.
GameUiGlyphAtlas::~GameUiGlyphAtlas() {
    if (texture_ && host_.release) host_.release(texture_);
}

// A failed creation is remembered in failed_, so later lookups give up at once instead of trying
// again. The texture starts from the same zeroed pixels as the CPU copy, so nothing is marked
// dirty here.
bool GameUiGlyphAtlas::ready() {
    if (texture_) return true;
    if (failed_ || !host_.create) return false;
    pixels_.width = pixels_.height = kSide;
    pixels_.pixels.assign(size_t(kSide) * kSide * 4, 0);
    Result<TextureId> made = host_.create("zerel-game-ui:glyphs", pixels_);
    failed_ = !made.ok();
    texture_ = made.ok() ? *made : 0;
    return made.ok();
}

// Pages and cells both count left to right, then down. With 64-pixel cells, cell 6 of page 5
// starts at x = 1 * 256 + 2 * 64 = 384 and y = 1 * 256 + 1 * 64 = 320. The page must already have
// a size class, as a cell_size of 0 would divide by zero.
std::array<uint32_t, 2> GameUiGlyphAtlas::cell_origin(uint32_t page, uint32_t cell) const {
    const uint32_t pages_per_row = kSide / kPageSide;
    const uint32_t size = pages_[page].cell_size, per_row = kPageSide / size;
    return {(page % pages_per_row) * kPageSide + (cell % per_row) * size,
            (page / pages_per_row) * kPageSide + (cell / per_row) * size};
}

// Keeps a single box with exclusive right and bottom edges. A 16-pixel cell at (0, 0) and a
// 32-pixel one at (256, 0) give 0, 0, 288, 32, with the untouched texels between them included.
void GameUiGlyphAtlas::mark_dirty(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (!dirty_) {
        dirty_ = std::array<uint32_t, 4>{x, y, x + w, y + h};
        return;
    }
    auto& d = *dirty_;
    d = {std::min(d[0], x), std::min(d[1], y), std::max(d[2], x + w), std::max(d[3], y + h)};
}

void GameUiGlyphAtlas::clear_cell(uint32_t page, uint32_t cell) {
    const auto [x, y] = cell_origin(page, cell);
    const uint32_t size = pages_[page].cell_size;
    for (uint32_t row = 0; row < size; ++row)
        std::memset(&pixels_.pixels[(size_t(y + row) * kSide + x) * 4], 0, size_t(size) * 4);
    mark_dirty(x, y, size, size);
}

// The key may refer to the cell's own copy, as it does when allocate() calls, and the reset
// destroys that copy. So the lookup comes first and the erase goes by iterator.
void GameUiGlyphAtlas::evict(const Key& key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    pages_[found->second.page].cells[found->second.cell].reset();
    entries_.erase(found);
}

// A free cell of `cell_size`: a free one, a fresh page, the least recently drawn glyph of that size,
// or the page whose newest glyph is the oldest, given to this size. Glyphs drawn in `frame` stay.
std::optional<std::pair<uint32_t, uint32_t>> GameUiGlyphAtlas::allocate(uint32_t cell_size, uint64_t frame) {
    for (uint32_t p = 0; p < kPages; ++p) {
        if (pages_[p].cell_size != cell_size) continue;
        for (uint32_t c = 0; c < pages_[p].cells.size(); ++c)
            if (!pages_[p].cells[c]) return std::pair{p, c};
    }
    for (uint32_t p = 0; p < kPages; ++p) {
        if (pages_[p].cell_size != 0) continue;
        pages_[p].cell_size = cell_size;
        const uint32_t per_row = kPageSide / cell_size;
        pages_[p].cells.assign(size_t(per_row) * per_row, std::nullopt);
        return std::pair{p, 0u};
    }
    const Entry* oldest = nullptr;
    for (const auto& [key, entry] : entries_)
        if (pages_[entry.page].cell_size == cell_size && entry.last_used < frame &&
            (!oldest || entry.last_used < oldest->last_used))
            oldest = &entry;
    if (oldest) {
        const std::pair<uint32_t, uint32_t> freed{oldest->page, oldest->cell};
        evict(*pages_[freed.first].cells[freed.second]);
        return freed;
    }
    // Getting here means that every page has a size class and no glyph of this size may be
    // evicted. A page without entries keeps 0, which is below any frame number, so it is taken
    // first.
    std::array<uint64_t, kPages> newest{};
    for (const auto& [key, entry] : entries_)
        newest[entry.page] = std::max(newest[entry.page], entry.last_used);
    std::optional<uint32_t> page;
    for (uint32_t p = 0; p < kPages; ++p)
        if (newest[p] < frame && (!page || newest[p] < newest[*page])) page = p;
    if (!page) return std::nullopt;
    for (auto& cell : pages_[*page].cells)
        if (cell) evict(*std::exchange(cell, std::nullopt));
    pages_[*page].cell_size = cell_size;
    const uint32_t per_row = kPageSide / cell_size;
    pages_[*page].cells.assign(size_t(per_row) * per_row, std::nullopt);
    return std::pair{*page, 0u};
}

std::optional<AtlasGlyph> GameUiGlyphAtlas::glyph(const std::string& family, uint32_t pixel_size,
                                                  uint32_t codepoint) {
    if (!ready()) return std::nullopt;
    // Counting from 1 leaves 0 to stand for a page without glyphs when allocate() compares ages.
    const uint64_t frame = uint64_t(std::max(ImGui::GetFrameCount(), 0)) + 1;
    // New definitions may give a project font's family other faces: its glyphs are drawn again.
    if (fonts_.definitions_generation() != fonts_generation_) {
        fonts_generation_ = fonts_.definitions_generation();
        // Keys are gathered first because evict() erases from the map being walked.
        std::vector<Key> stale;
        for (const auto& [key, entry] : entries_)
            if (std::get<0>(key).starts_with(kGameUiNamePrefix)) stale.push_back(key);
        for (const Key& key : stale) evict(key);
    }
    Key key{family, pixel_size, codepoint};
    if (auto found = entries_.find(key); found != entries_.end()) {
        found->second.last_used = frame;
        return found->second.placed;
    }
    const GlyphBitmap* bitmap = fonts_.glyph(family, pixel_size, codepoint);
    // A glyph too large for the largest cell comes from a smaller size of the same font: drawn
    // scaled up it keeps its face and its place, where the toolkit's font would take neither.
    uint32_t drawn_size = pixel_size;
    const uint32_t largest = kCellSizes.back() - 2;
    for (int attempt = 0; attempt < 4 && bitmap && std::max(bitmap->width, bitmap->height) > largest;
         ++attempt) {
        const uint32_t side = std::max(bitmap->width, bitmap->height);
        // Shrinks in proportion to the excess: with a limit of 254, a glyph asked for at 400 whose
        // longer side is 300 is retried at 400 * 254 / 300 = 338 and ends with a scale of 400 /
        // 338, about 1.18. The new bitmap need not shrink exactly in step, hence the repeated
        // attempts; one still too large after them finds no cell below.
        drawn_size = std::max<uint32_t>(1, uint32_t(uint64_t(drawn_size) * largest / side));
        bitmap = fonts_.glyph(family, drawn_size, codepoint);
    }
    if (!bitmap || bitmap->width == 0 || bitmap->height == 0) return std::nullopt;
    // One transparent texel around each glyph keeps linear filtering from reaching a neighbour.
    const uint32_t need = std::max(bitmap->width, bitmap->height) + 2;
    const auto size =
        std::find_if(kCellSizes.begin(), kCellSizes.end(), [&](uint32_t s) { return s >= need; });
    if (size == kCellSizes.end()) return std::nullopt;
    std::optional<std::pair<uint32_t, uint32_t>> cell = allocate(*size, frame);
    if (!cell) return std::nullopt;
    const auto [page, index] = *cell;
    // Wipes what an earlier glyph left around a smaller new one, and marks the whole cell dirty,
    // which covers the texels written below.
    clear_cell(page, index);
    const auto [x, y] = cell_origin(page, index);
    for (uint32_t row = 0; row < bitmap->height; ++row)
        for (uint32_t col = 0; col < bitmap->width; ++col) {
            const uint8_t coverage = bitmap->coverage[size_t(row) * bitmap->width + col];
            uint8_t* texel = &pixels_.pixels[(size_t(y + 1 + row) * kSide + x + 1 + col) * 4];
            texel[0] = texel[1] = texel[2] = texel[3] = coverage;  // white, premultiplied
        }
    Entry entry;
    entry.page = page;
    entry.cell = index;
    entry.last_used = frame;
    entry.placed.uv_min = ImVec2(float(x + 1) / kSide, float(y + 1) / kSide);
    entry.placed.uv_max = ImVec2(float(x + 1 + bitmap->width) / kSide, float(y + 1 + bitmap->height) / kSide);
    entry.placed.left = float(bitmap->left);
    entry.placed.top = float(bitmap->top);
    entry.placed.width = bitmap->width;
    entry.placed.height = bitmap->height;
    entry.placed.scale = float(pixel_size) / float(drawn_size);
    // The cell takes its copy of the key before the key is moved into the map.
    pages_[page].cells[index] = key;
    const AtlasGlyph placed = entry.placed;
    entries_.emplace(std::move(key), std::move(entry));
    return placed;
}

void GameUiGlyphAtlas::flush() {
    if (!dirty_ || !texture_) return;
    // Taking the box out empties it, so the next flush sends only what changes from here on.
    const auto [x0, y0, x1, y1] = *std::exchange(dirty_, std::nullopt);
    if (!host_.update) return;
    RgbaImage region;
    region.width = x1 - x0;
    region.height = y1 - y0;
    region.pixels.resize(size_t(region.width) * region.height * 4);
    for (uint32_t row = 0; row < region.height; ++row)
        std::memcpy(&region.pixels[size_t(row) * region.width * 4],
                    &pixels_.pixels[(size_t(y0 + row) * kSide + x0) * 4], size_t(region.width) * 4);
    host_.update(texture_, x0, y0, region);
}

}  // namespace zerel::editor
