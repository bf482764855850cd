// The game UI's shapes on a toolkit draw list.
#include "editor/ui/game_ui_draw_list.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/ui/game_ui_glyph_atlas.h"
#include "editor/ui/polygon_triangulation.h"
#include "editor/ui/ui_texture.h"

namespace zerel::editor {
namespace {

// Turns the game UI's shapes into geometry on one ImGui draw list. Each add overload builds its
// points in screen space, turns them about a centre where the shape has an angle, and then either
// calls the list's own fill and stroke functions or writes vertices and indices itself. Colours
// arrive premultiplied and pass through straight_color first, as the list expects straight alpha.
// Textured pieces are drawn between begin_ui_texture and end_ui_texture. The sink keeps at most
// one clip rectangle pushed and pops it when destroyed, so it has to go before the list does.
ImVec2 im(Vec2 p) { return {p.x, p.y}; }

// Takes the sine and cosine ready made, so a shape computes them once for all its points. With y
// pointing down a positive angle turns clockwise on screen: for s = 1 and c = 0 about the origin,
// (1, 0) goes to (0, 1), straight down.
ImVec2 turn(ImVec2 p, ImVec2 center, float s, float c) {
    const float x = p.x - center.x, y = p.y - center.y;
    return {center.x + x * c - y * s, center.y + x * s + y * c};
}

// The id is a number carrying a pointer's bits, so it is widened to pointer size before the cast.
void* texture_pointer(TextureId texture) { return reinterpret_cast<void*>(static_cast<uintptr_t>(texture)); }

// The outline of [min, max] with corners of radius `r` (limited to half the shorter side), clockwise
// on screen from the top-left corner; nine points a corner, or the four corners when r is under 0.5.
std::vector<ImVec2> rounded_outline(ImVec2 min, ImVec2 max, float r) {
    // A 40 by 10 box asked for radius 8 gets 5, which keeps opposite corners from crossing.
    r = std::clamp(r, 0.0f, std::min(max.x - min.x, max.y - min.y) / 2);
    // Written as a negated comparison so that a NaN radius also gives the plain corners.
    if (!(r >= 0.5f)) return {min, {max.x, min.y}, max, {min.x, max.y}};
    const ImVec2 centres[] = {
        {min.x + r, min.y + r}, {max.x - r, min.y + r}, {max.x - r, max.y - r}, {min.x + r, max.y - r}};
    std::vector<ImVec2> points;
    points.reserve(36);
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k <= 8; ++k) {
            // Each corner sweeps 90 degrees in eight steps of 11.25, and the last factor turns
            // degrees into radians. The first corner runs from 180 to 270 degrees, which with y
            // down leads from the left edge up to the top edge.
            const float a = (180.0f + 90.0f * float(corner) + 11.25f * float(k)) * 0.017453292f;
            points.push_back({centres[corner].x + r * std::cos(a), centres[corner].y + r * std::sin(a)});
        }
    return points;
}

void add_outline(ImDrawList& list, const std::vector<ImVec2>& points, ImU32 fill, float stroke_width,
                 ImU32 stroke) {
    const int count = static_cast<int>(points.size());
    // A colour without alpha skips its half, so callers pass 0 to get only the fill or only the
    // stroke.
    if (fill & IM_COL32_A_MASK) list.AddConvexPolyFilled(points.data(), count, fill);
    if (stroke_width > 0 && (stroke & IM_COL32_A_MASK)) {
        list.AddPolyline(points.data(), count, stroke, ImDrawFlags_Closed, stroke_width);
    }
}

// A convex outline filled as a fan, each point with its own texture coordinate.
void add_textured_fan(ImDrawList& list, const std::vector<ImVec2>& points, const std::vector<ImVec2>& uvs,
                      ImU32 color) {
    const int n = static_cast<int>(points.size());
    if (n < 3) return;
    // The reserved counts have to match what is written below: 36 points make 34 triangles, so 102
    // indices and 36 vertices.
    list.PrimReserve((n - 2) * 3, n);
    // Read after PrimReserve, which may start a new vertex range and reset this counter, and
    // before the vertices are written, as each one advances it.
    const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (int i = 0; i < n; ++i) list.PrimWriteVtx(points[size_t(i)], uvs[size_t(i)], color);
    for (int i = 1; i + 1 < n; ++i) {
        list.PrimWriteIdx(base);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
    }
}

}  // namespace

// Divides the alpha back out, rounding to nearest: a channel of 64 at alpha 128 gives (16320 + 64)
// / 128 = 128. A channel larger than its alpha would pass 255 and is capped. Alpha 0 returns
// early, which also avoids dividing by zero.
ImU32 straight_color(ToolkitColor c) {
    if (c.a == 0) return 0;
    auto unmultiply = [&](uint8_t v) { return std::min(255u, (uint32_t{v} * 255 + c.a / 2u) / c.a); };
    return IM_COL32(unmultiply(c.r), unmultiply(c.g), unmultiply(c.b), c.a);
}

GameUiDrawListSink::~GameUiDrawListSink() {
    if (clip_pushed_) list_.PopClipRect();
}

void GameUiDrawListSink::set_clip(const zerel::UiRect& clip) {
    // The old clip is popped first, so clips replace one another instead of nesting. The new one
    // is still cut to whatever clip the list had before the sink, because the last argument asks
    // for the intersection.
    if (clip_pushed_) list_.PopClipRect();
    list_.PushClipRect({clip.left, clip.top}, {clip.right, clip.bottom}, true);
    clip_pushed_ = true;
}

void GameUiDrawListSink::add(RectShape&& shape) {
    if (shape.texture && *shape.texture == 0) return;  // the owner could not make the texture
    const ImVec2 min{shape.rect.left, shape.rect.top}, max{shape.rect.right, shape.rect.bottom};
    const ImU32 fill = straight_color(shape.fill), stroke = straight_color(shape.stroke);
    const float rounding = shape.corner_radius;
    // The list centres a stroke on its path, so moving the path in by half the width keeps the
    // stroke inside the box. A width of 2 on a box from 0 to 100 runs along 1 and 99 and covers 0
    // to 2 and 98 to 100.
    const float inset = shape.stroke_width / 2;
    if (shape.rotation == 0) {
        if (shape.texture) {
            void* texture = texture_pointer(*shape.texture);
            begin_ui_texture(list_, texture);
            list_.AddImageRounded(texture, min, max, {shape.uv.left, shape.uv.top},
                                  {shape.uv.right, shape.uv.bottom}, fill, rounding);
            end_ui_texture(list_);
        } else {
            list_.AddRectFilled(min, max, fill, rounding);
        }
        if (shape.stroke_width > 0) {
            list_.AddRect({min.x + inset, min.y + inset}, {max.x - inset, max.y - inset}, stroke, rounding, 0,
                          shape.stroke_width);
        }
        return;
    }
    // A turned box: its rounded outline turned about the centre, the stroke inside it as unturned.
    const ImVec2 center{(min.x + max.x) / 2, (min.y + max.y) / 2};
    const float s = std::sin(shape.rotation), c = std::cos(shape.rotation);
    // The unturned outline is kept beside the turned one because the texture coordinates are
    // worked out from it.
    std::vector<ImVec2> outline = rounded_outline(min, max, rounding);
    std::vector<ImVec2> turned;
    turned.reserve(outline.size());
    for (const ImVec2& p : outline) turned.push_back(turn(p, center, s, c));
    if (shape.texture) {
        // The lower bound keeps a box without width or height from dividing by zero.
        const float w = std::max(max.x - min.x, 1e-6f), h = std::max(max.y - min.y, 1e-6f);
        std::vector<ImVec2> uvs;
        uvs.reserve(outline.size());
        // Each point's share of the unturned box picks the same share of the uv rectangle, so the
        // picture turns with the box. In a box 200 wide, a point 50 from the left takes uv a
        // quarter of the way across.
        for (const ImVec2& p : outline)
            uvs.push_back({shape.uv.left + (p.x - min.x) / w * shape.uv.width(),
                           shape.uv.top + (p.y - min.y) / h * shape.uv.height()});
        void* texture = texture_pointer(*shape.texture);
        begin_ui_texture(list_, texture);
        add_textured_fan(list_, turned, uvs, fill);
        end_ui_texture(list_);
    } else {
        // Fill only, as the stroke follows on an outline of its own, drawn further in.
        add_outline(list_, turned, fill, 0, 0);
    }
    if (shape.stroke_width > 0) {
        // The radius shrinks with the inset so the stroke's outer edge follows the box's corner:
        // radius 8 with a stroke of 4 runs along radius 6.
        std::vector<ImVec2> inner = rounded_outline(
            {min.x + inset, min.y + inset}, {max.x - inset, max.y - inset}, std::max(rounding - inset, 0.0f));
        for (ImVec2& p : inner) p = turn(p, center, s, c);
        add_outline(list_, inner, 0, shape.stroke_width, stroke);
    }
}

void GameUiDrawListSink::add(EllipseShape&& shape) {
    // The point count grows with the larger radius within fixed limits: radius 10 gets 16 points,
    // 40 gets 30, and 200 is held at 128.
    const int n = std::clamp(static_cast<int>(std::max(shape.radius.x, shape.radius.y) * 0.75f), 16, 128);
    const float s = std::sin(shape.rotation), c = std::cos(shape.rotation);
    const ImVec2 center = im(shape.center);
    std::vector<ImVec2> points;
    points.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The last point stops one step short of a full turn, since the fill and the closed stroke
        // join it to the first.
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
    for (const Vec2& p : shape.points) points.push_back(im(p));
    const int count = static_cast<int>(points.size());
    // An open path gets no fill even when it has a fill colour, and fewer than three points
    // enclose no area.
    if (shape.closed && shape.fill.a > 0 && count >= 3) {
        const ImU32 fill = straight_color(shape.fill);
        if (is_convex_polygon(shape.points)) {
            list_.AddConvexPolyFilled(points.data(), count, fill);
        } else {
            // The toolkit fills convex outlines only: a concave one goes as its ear triangles.
            const std::vector<uint32_t> triangles = triangulate_polygon(shape.points);
            // `triangles` is a flat list with three entries per triangle, so its size is the index
            // count. Its entries number shape.points, which `points` copies in the same order.
            list_.PrimReserve(static_cast<int>(triangles.size()), count);
            const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
            // Points at a white texel of the toolkit's atlas, so the vertex colour comes out
            // unchanged.
            const ImVec2 white = list_._Data->TexUvWhitePixel;
            for (const ImVec2& p : points) list_.PrimWriteVtx(p, white, fill);
            for (uint32_t index : triangles) list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
        }
    }
    // Drawn after the fill so that the line lies on top of it.
    if (shape.stroke_width > 0 && shape.stroke.a > 0) {
        list_.AddPolyline(points.data(), count, straight_color(shape.stroke),
                          shape.closed ? ImDrawFlags_Closed : 0, shape.stroke_width);
    }
}

void GameUiDrawListSink::add(MeshShape&& shape) {
    // Without vertices or indices there is nothing to draw, and the list is left untouched.
    if (shape.vertices.empty() || shape.indices.empty()) return;
    list_.PrimReserve(static_cast<int>(shape.indices.size()), static_cast<int>(shape.vertices.size()));
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
    const ImVec2 white = list_._Data->TexUvWhitePixel;
    for (const ShapeVertex& v : shape.vertices) list_.PrimWriteVtx(im(v.pos), white, straight_color(v.color));
    // The mesh counts its indices from its own first vertex; adding `base` moves them to where its
    // vertices landed in the shared list.
    for (uint32_t index : shape.indices) list_.PrimWriteIdx(static_cast<ImDrawIdx>(base + index));
}

void GameUiDrawListSink::add(TextShape&& shape) {
    if (!shape.text || (!font_ && !glyphs_)) return;
    const LaidOutText& text = *shape.text;
    // A text colour with alpha 0 counts as unset and gives way to the shape's fallback.
    const ImU32 color = straight_color(text.color.a > 0 ? text.color : shape.fallback_color);
    const float s = std::sin(shape.angle), c = std::cos(shape.angle);
    const ImVec2 origin = im(shape.pos);
    const ImGuiIO& io = ImGui::GetIO();
    // Pixels per point, taken as 1 when the toolkit reports no scale, since it is divided by
    // below.
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    std::vector<const LaidOutGlyph*> by_font;
    bool scoped = false;
    for (const LaidOutGlyph& glyph : text.glyphs) {
        if (glyph.codepoint == ' ') continue;
        std::optional<AtlasGlyph> placed =
            glyphs_ ? glyphs_->glyph(text.family, text.pixel_size, glyph.codepoint) : std::nullopt;
        if (!placed) {
            // Set aside until the atlas scope has ended, because these are drawn from the font's
            // own texture.
            by_font.push_back(&glyph);
            continue;
        }
        // Opened by the first glyph the atlas can supply, so a text with none never switches
        // texture.
        if (!scoped) {
            begin_ui_texture(list_, texture_pointer(glyphs_->texture()));
            scoped = true;
        }
        // The pen on the baseline; unturned glyphs land on whole pixels as FreeType drew them.
        const float to_points = placed->scale / ppp;
        float x = origin.x + glyph.pos.x + placed->left * to_points;
        // `top` counts upwards from the baseline, so it is subtracted. With ascender 12 and a top
        // of 10 pixels at half a point each, the quad starts 12 - 5 = 7 points below the glyph's
        // position.
        float y = origin.y + glyph.pos.y + text.ascender - placed->top * to_points;
        if (shape.angle == 0) {
            // Rounding happens in pixels, not points: at 2 pixels per point, x = 10.3 becomes
            // 20.6, then 21, then 10.5.
            x = std::round(x * ppp) / ppp;
            y = std::round(y * ppp) / ppp;
        }
        const float w = float(placed->width) * to_points, h = float(placed->height) * to_points;
        // The corners go round from the top left in the same order as the uv corners below; a
        // different order would mirror or twist the glyph.
        const ImVec2 corners[] = {turn({x, y}, origin, s, c), turn({x + w, y}, origin, s, c),
                                  turn({x + w, y + h}, origin, s, c), turn({x, y + h}, origin, s, c)};
        list_.PrimReserve(6, 4);
        list_.PrimQuadUV(corners[0], corners[1], corners[2], corners[3], placed->uv_min,
                         {placed->uv_max.x, placed->uv_min.y}, placed->uv_max,
                         {placed->uv_min.x, placed->uv_max.y}, color);
    }
    if (scoped) end_ui_texture(list_);
    // Called once the loop has asked for all of this text's glyphs, even when none of them could
    // be placed.
    if (glyphs_) glyphs_->flush();
    if (!font_) return;
    // What the atlas cannot hold (no pixels, no room this frame) comes from the toolkit's font.
    for (const LaidOutGlyph* glyph : by_font) {
        // ImWchar has 16 bits by default, so a larger code point would be cut down to another
        // character: 0x1F600 would become 0xF600.
        if (glyph->codepoint > 0xFFFF) continue;
        // No ascender is added, as RenderChar takes the top of the line rather than the baseline.
        // Only the position is turned; the character itself stays upright.
        const ImVec2 at = turn({origin.x + glyph->pos.x, origin.y + glyph->pos.y}, origin, s, c);
        font_->RenderChar(&list_, text.font_size, at, color, static_cast<ImWchar>(glyph->codepoint));
    }
}

}  // namespace zerel::editor
