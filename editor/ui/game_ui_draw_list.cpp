// The game UI's shapes on a toolkit draw list.
#include "editor/ui/game_ui_draw_list.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zerel::editor {
namespace {

ImVec2 im(Vec2f p) { return {p.x, p.y}; }

ImVec2 turn(ImVec2 p, ImVec2 center, float s, float c) {
    const float x = p.x - center.x, y = p.y - center.y;
    return {center.x + x * c - y * s, center.y + x * s + y * c};
}

void add_outline(ImDrawList& list, const std::vector<ImVec2>& points, ImU32 fill, float stroke_width,
                 ImU32 stroke) {
    const int count = static_cast<int>(points.size());
    if (fill & IM_COL32_A_MASK) list.AddConvexPolyFilled(points.data(), count, fill);
    if (stroke_width > 0 && (stroke & IM_COL32_A_MASK)) {
        list.AddPolyline(points.data(), count, stroke, ImDrawFlags_Closed, stroke_width);
    }
}

}  // namespace

ImU32 straight_color(ToolkitColor c) {
    if (c.a == 0) return 0;
    auto unmultiply = [&](uint8_t v) { return std::min(255u, (uint32_t{v} * 255 + c.a / 2u) / c.a); };
    return IM_COL32(unmultiply(c.r), unmultiply(c.g), unmultiply(c.b), c.a);
}

GameUiDrawListSink::~GameUiDrawListSink() {
    if (clip_pushed_) list_.PopClipRect();
}

void GameUiDrawListSink::set_clip(const UiRect& clip) {
    if (clip_pushed_) list_.PopClipRect();
    list_.PushClipRect({clip.left, clip.top}, {clip.right, clip.bottom}, true);
    clip_pushed_ = true;
}

void GameUiDrawListSink::add(RectShape&& shape) {
    if (shape.texture && *shape.texture == 0) return;  // the owner could not make the texture
    const ImVec2 min{shape.rect.left, shape.rect.top}, max{shape.rect.right, shape.rect.bottom};
    const ImU32 fill = straight_color(shape.fill), stroke = straight_color(shape.stroke);
    if (shape.rotation == 0) {
        const float rounding = shape.corner_radius;
        if (shape.texture) {
            list_.AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(*shape.texture)), min,
                                  max, {shape.uv.left, shape.uv.top}, {shape.uv.right, shape.uv.bottom}, fill,
                                  rounding);
        } else {
            list_.AddRectFilled(min, max, fill, rounding);
        }
        if (shape.stroke_width > 0) {
            const float inset = shape.stroke_width / 2;
            list_.AddRect({min.x + inset, min.y + inset}, {max.x - inset, max.y - inset}, stroke, rounding, 0,
                          shape.stroke_width);
        }
        return;
    }
    // Turned boxes lose their rounding here: the draw list has no turned rounded rect.
    const ImVec2 center{(min.x + max.x) / 2, (min.y + max.y) / 2};
    const float s = std::sin(shape.rotation), c = std::cos(shape.rotation);
    const std::vector<ImVec2> corners{turn(min, center, s, c), turn({max.x, min.y}, center, s, c),
                                      turn(max, center, s, c), turn({min.x, max.y}, center, s, c)};
    if (shape.texture) {
        list_.AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(*shape.texture)), corners[0],
                           corners[1], corners[2], corners[3], {shape.uv.left, shape.uv.top},
                           {shape.uv.right, shape.uv.top}, {shape.uv.right, shape.uv.bottom},
                           {shape.uv.left, shape.uv.bottom}, fill);
        add_outline(list_, corners, 0, shape.stroke_width, stroke);
        return;
    }
    add_outline(list_, corners, fill, shape.stroke_width, stroke);
}

void GameUiDrawListSink::add(EllipseShape&& shape) {
    const int n = std::clamp(static_cast<int>(std::max(shape.radius.x, shape.radius.y) * 0.75f), 16, 128);
    const float s = std::sin(shape.rotation), c = std::cos(shape.rotation);
    const ImVec2 center = im(shape.center);
    std::vector<ImVec2> points;
    points.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float theta = static_cast<float>(i) * 6.2831855f / static_cast<float>(n);
        points.push_back(
            turn({center.x + std::cos(theta) * shape.radius.x, center.y + std::sin(theta) * shape.radius.y},
                 center, s, c));
    }
    add_outline(list_, points, straight_color(shape.fill), shape.stroke_width, straight_color(shape.stroke));
}

void GameUiDrawListSink::add(PathShape&& shape) {
    std::vector<ImVec2> points;
    points.reserve(shape.points.size());
    for (const Vec2f& p : shape.points) points.push_back(im(p));
    const int count = static_cast<int>(points.size());
    if (shape.closed && (shape.fill.a > 0))
        list_.AddConvexPolyFilled(points.data(), count, straight_color(shape.fill));
    if (shape.stroke_width > 0 && shape.stroke.a > 0) {
        list_.AddPolyline(points.data(), count, straight_color(shape.stroke),
                          shape.closed ? ImDrawFlags_Closed : 0, shape.stroke_width);
    }
}

void GameUiDrawListSink::add(MeshShape&& shape) {
    if (shape.vertices.empty() || shape.indices.empty()) return;
    list_.PrimReserve(static_cast<int>(shape.indices.size()), static_cast<int>(shape.vertices.size()));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
    const ImVec2 white = list_._Data->TexUvWhitePixel;
    for (const MeshVertex& v : shape.vertices) list_.PrimWriteVtx(im(v.pos), white, straight_color(v.color));
    for (uint32_t index : shape.indices) list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
}

void GameUiDrawListSink::add(TextShape&& shape) {
    if (!font_ || !shape.text) return;
    const LaidOutText& text = *shape.text;
    const ImU32 color = straight_color(text.color.a > 0 ? text.color : shape.fallback_color);
    const float s = std::sin(shape.angle), c = std::cos(shape.angle);
    const ImVec2 origin = im(shape.pos);
    for (const LaidOutGlyph& glyph : text.glyphs) {
        if (glyph.codepoint == ' ' || glyph.codepoint > 0xFFFF) continue;
        const ImVec2 at = turn({origin.x + glyph.pos.x, origin.y + glyph.pos.y}, origin, s, c);
        font_->RenderChar(&list_, text.font_size, at, color, static_cast<ImWchar>(glyph.codepoint));
    }
}

}  // namespace zerel::editor
