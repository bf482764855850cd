// Tile hashes of a paint and draw data clipped to the tiles that changed.
#include "editor/ui/paint_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zerel::editor {

namespace {

// The hash of a tile that no triangle reaches. Such a tile compares equal in two paints and is not
// redrawn.
constexpr uint64_t kEmptyTile = 0x9e3779b97f4a7c15ull;

// A 64-bit mix (the finaliser of SplitMix64): nearby inputs give unrelated hashes.
uint64_t mix(uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

// Mixing after each value makes the order count: A then B hashes differently from B then A.
// Overlapping triangles need this, as their order changes the blended result.
uint64_t combine(uint64_t hash, uint64_t value) { return mix(hash ^ (value + 0x632be59bd9b4e019ull)); }

// Packs the exact bits of both floats, a in the high half. 0.0 and -0.0 therefore differ, which at
// worst redraws a tile that looks the same.
uint64_t bits_of(float a, float b) {
    uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return (uint64_t(x) << 32) | y;
}

uint64_t vertex_hash(uint64_t hash, const ImDrawVert& vertex) {
    hash = combine(hash, bits_of(vertex.pos.x, vertex.pos.y));
    hash = combine(hash, bits_of(vertex.uv.x, vertex.uv.y));
    return combine(hash, vertex.col);
}

// Adds in 64 bits so that position plus width cannot overflow. Spans 10 to 30 and 25 to 45 give x
// 25 and width 5. Rectangles that only touch give an empty result with both sizes 0, so callers
// need test only the width.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int64_t x0 = std::max<int64_t>(a.x, b.x), y0 = std::max<int64_t>(a.y, b.y);
    const int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {int32_t(x0), int32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

}  // namespace

// Turns a command's clip rectangle from display coordinates into framebuffer pixels; an empty or
// fully outside one gives a zero-sized result.
PixelRect command_scissor(const ImDrawData& draw_data, const ImDrawCmd& command) {
    // The backend's own steps, in floats, then truncated.
    const float fb_width = float(int(draw_data.DisplaySize.x * draw_data.FramebufferScale.x));
    const float fb_height = float(int(draw_data.DisplaySize.y * draw_data.FramebufferScale.y));
    const ImVec2 off = draw_data.DisplayPos, scale = draw_data.FramebufferScale;
    ImVec2 min((command.ClipRect.x - off.x) * scale.x, (command.ClipRect.y - off.y) * scale.y);
    ImVec2 max((command.ClipRect.z - off.x) * scale.x, (command.ClipRect.w - off.y) * scale.y);
    min.x = std::max(min.x, 0.0f);
    min.y = std::max(min.y, 0.0f);
    max.x = std::min(max.x, fb_width);
    max.y = std::min(max.y, fb_height);
    if (max.x <= min.x || max.y <= min.y) return {};
    // The size is the truncated difference, not the difference of truncated edges: 10.6 to 20.2
    // gives x 10 and width 9, not 10.
    return {int32_t(min.x), int32_t(min.y), uint32_t(max.x - min.x), uint32_t(max.y - min.y)};
}

// Gives each tile a running hash of the triangles that may touch it, in draw order. A triangle
// that moves changes both the tiles it leaves and those it enters.
PaintTiles PaintTiles::of(const ImDrawData& draw_data, uint32_t width, uint32_t height,
                          const TextureVersion& version) {
    PaintTiles tiles;
    tiles.width_ = width;
    tiles.height_ = height;
    // Rounds up so that a partial tile at the edge counts: with tiles of 64, a width of 130 gives
    // 193 / 64 = 3 columns.
    tiles.columns_ = (width + kTile - 1) / kTile;
    tiles.rows_ = (height + kTile - 1) / kTile;
    tiles.hashes_.assign(size_t(tiles.columns_) * tiles.rows_, kEmptyTile);
    const ImVec2 off = draw_data.DisplayPos, scale = draw_data.FramebufferScale;
    const PixelRect frame{0, 0, width, height};
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
        const ImDrawList& list = *draw_data.CmdLists[n];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback) continue;  // binds state for the commands after it, draws nothing
            // Cutting to the frame keeps the tile indices computed below inside hashes_.
            const PixelRect scissor = intersect(command_scissor(draw_data, command), frame);
            if (scissor.width == 0) continue;
            // The base covers what the command's triangles share: texture, its pixel version and
            // the scissor. New pixels under an unchanged texture ID thus still change the hash, as
            // does another clip of the same triangles.
            uint64_t base = combine(kEmptyTile, uint64_t(reinterpret_cast<uintptr_t>(command.TextureId)));
            base = combine(base, version ? version(command.TextureId) : 0);
            base = combine(base, (uint64_t(uint32_t(scissor.x)) << 32) | uint32_t(scissor.y));
            base = combine(base, (uint64_t(scissor.width) << 32) | scissor.height);
            for (unsigned e = 0; e + 2 < command.ElemCount; e += 3) {
                const ImDrawVert* corner[3];
                uint64_t hash = base;
                float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (int k = 0; k < 3; ++k) {
                    // Indices count from the command's VtxOffset, not from the start of the vertex
                    // buffer.
                    corner[k] = &list.VtxBuffer[int(command.VtxOffset +
                                                    list.IdxBuffer[int(command.IdxOffset + e + k)])];
                    hash = vertex_hash(hash, *corner[k]);
                    const float x = (corner[k]->pos.x - off.x) * scale.x,
                                y = (corner[k]->pos.y - off.y) * scale.y;
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
                // A pixel further out than one from the corners' box is never covered.
                const float left = std::floor(x0) - 1, top = std::floor(y0) - 1;
                // Corners from 10.3 to 20.6 give a box from 9 to 22. Too large a box only redraws
                // more; too small a one would leave stale pixels.
                const float right = std::ceil(x1) + 1, bottom = std::ceil(y1) + 1;
                if (!(right > left && bottom > top)) continue;  // also a corner that is not a number
                // Converting a float outside the integer's range is undefined, so the edges are
                // clamped first. Whole numbers up to 2^24 are exact in a float.
                const float limit = 1 << 24;
                const PixelRect box{
                    int32_t(std::clamp(left, -limit, limit)), int32_t(std::clamp(top, -limit, limit)),
                    uint32_t(std::clamp(right, -limit, limit) - std::clamp(left, -limit, limit)),
                    uint32_t(std::clamp(bottom, -limit, limit) - std::clamp(top, -limit, limit))};
                const PixelRect covered = intersect(box, scissor);
                if (covered.width == 0) continue;
                // The last tile comes from the last covered pixel, hence the - 1: with tiles of
                // 64, x 60 and width 4 end at pixel 63 in column 0, while width 10 ends at 69 in
                // column 1.
                const uint32_t c0 = uint32_t(covered.x) / kTile,
                               c1 = (uint32_t(covered.x) + covered.width - 1) / kTile;
                const uint32_t r0 = uint32_t(covered.y) / kTile,
                               r1 = (uint32_t(covered.y) + covered.height - 1) / kTile;
                for (uint32_t r = r0; r <= r1; ++r)
                    for (uint32_t c = c0; c <= c1; ++c) {
                        uint64_t& tile = tiles.hashes_[size_t(r) * tiles.columns_ + c];
                        tile = combine(tile, hash);
                    }
            }
        }
    }
    return tiles;
}

std::vector<PixelRect> PaintTiles::changed_since(const PaintTiles& before) const {
    // Tiles of different frame sizes do not match up, so the whole frame counts as changed, or
    // nothing if it is empty.
    if (before.width_ != width_ || before.height_ != height_) {
        if (width_ == 0 || height_ == 0) return {};
        return {PixelRect{0, 0, width_, height_}};
    }
    // Runs of changed tiles along each row; a run that continues one of the row above with the same
    // columns grows it downwards.
    std::vector<PixelRect> rects;
    // Holds indices rather than pointers, because push_back may move the rectangles.
    std::vector<size_t> open;  // rects that end at the row above
    for (uint32_t r = 0; r < rows_; ++r) {
        std::vector<size_t> now;
        for (uint32_t c = 0; c < columns_;) {
            const size_t at = size_t(r) * columns_;
            if (hashes_[at + c] == before.hashes_[at + c]) {
                ++c;
                continue;
            }
            uint32_t end = c;
            while (end < columns_ && hashes_[at + end] != before.hashes_[at + end]) ++end;
            const int32_t x = int32_t(c * kTile);
            // Cuts the last tile at the frame edge: with tiles of 64 and a width of 130, column 2
            // is 130 - 128 = 2 pixels wide.
            const uint32_t w = std::min(end * kTile, width_) - c * kTile;
            const uint32_t y = r * kTile, h = std::min(y + kTile, height_) - y;
            auto above = std::find_if(open.begin(), open.end(),
                                      [&](size_t i) { return rects[i].x == x && rects[i].width == w; });
            if (above != open.end()) {
                rects[*above].height += h;
                now.push_back(*above);
            } else {
                rects.push_back(PixelRect{x, int32_t(y), w, h});
                now.push_back(rects.size() - 1);
            }
            c = end;
        }
        // A rectangle not continued in this row drops out and can no longer grow; the same columns
        // changing further down start a new one.
        open = std::move(now);
    }
    return rects;
}

// Replaces each command by one copy per rectangle it meets, clipped to that rectangle. The
// rectangles must not overlap, or translucent paint would blend twice there; those from
// changed_since do not.
ClipDrawData::ClipDrawData(ImDrawData& draw_data, const std::vector<PixelRect>& rects)
    : draw_data_(draw_data) {
    kept_.resize(size_t(draw_data.CmdListsCount));
    const ImVec2 off = draw_data.DisplayPos;
    for (int n = 0; n < draw_data.CmdListsCount; ++n) {
        ImDrawList& list = *draw_data.CmdLists[n];
        ImVector<ImDrawCmd> clipped;
        for (const ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback) {
                // Kept once and in place, since the commands after it depend on the state it
                // binds.
                clipped.push_back(command);
                continue;
            }
            const PixelRect scissor = command_scissor(draw_data, command);
            for (const PixelRect& rect : rects) {
                const PixelRect part = intersect(scissor, rect);
                if (part.width == 0) continue;
                ImDrawCmd copy = command;
                // Only DisplayPos is added back, with no division by the scale, so this holds at a
                // scale of 1. With DisplayPos (100, 50), a part at (64, 0) of 32×16 becomes the
                // clip 164, 50, 196, 66.
                copy.ClipRect = ImVec4(float(part.x) + off.x, float(part.y) + off.y,
                                       float(part.x + int32_t(part.width)) + off.x,
                                       float(part.y + int32_t(part.height)) + off.y);
                clipped.push_back(copy);
            }
        }
        // The first swap saves the original commands in kept_, the second installs the clipped
        // ones.
        kept_[size_t(n)].swap(list.CmdBuffer);
        list.CmdBuffer.swap(clipped);
    }
}

// Puts the original commands back, so the draw data and its lists must outlive this object and
// stay in the same order.
ClipDrawData::~ClipDrawData() {
    for (int n = 0; n < draw_data_.CmdListsCount; ++n)
        draw_data_.CmdLists[n]->CmdBuffer.swap(kept_[size_t(n)]);
}

}  // namespace zerel::editor
