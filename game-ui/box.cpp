// Boxes, gradient meshes, state colours and text placement. Outline sizes and
// angles are fixed so that shapes come out the same on every machine.
#include "game-ui/box.h"

#include <algorithm>
#include <cmath>

#include "game-ui/color.h"

namespace zerel {
namespace {

// Rounds to the nearest whole number and clamps before the cast, because converting a float
// outside the range of uint8_t is undefined. 7.6 gives 8 and 300 gives 255.
uint8_t whole_corner_radius(float radius) {
    return static_cast<uint8_t>(std::clamp(std::round(radius), 0.0f, 255.0f));
}

// Rotates `p` about the origin, then moves it to `center`. The sine comes before the cosine in the
// parameters; at a quarter turn (s = 1, c = 0) the point (1, 0) lands at center + (0, 1).
Vec2 transform(Vec2 p, float s, float c, Vec2 center) {
    return {c * p.x - s * p.y + center.x, s * p.x + c * p.y + center.y};
}

GameColor mix(const GameColor& a, const GameColor& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

GameUiBoxStyle game_ui_box_style(const GameUiWidget& widget, Vec2 target, float rotation, bool ellipse) {
    GameUiBoxStyle style;
    static constexpr std::pair<uint32_t, uint32_t> kGradientBits[] = {
        {kGradientVertical, kGradientKindVertical},
        {kGradientHorizontal, kGradientKindHorizontal},
        {kGradientRadial, kGradientKindRadial},
        {kGradientInset, kGradientKindInset},
    };
    // The first flag found wins, so the table's order is the priority: a widget with both the
    // vertical and the radial bit gets a vertical gradient.
    for (const auto& [bit, kind] : kGradientBits) {
        if (widget.has(bit)) {
            style.gradient = true;
            style.gradient_kind = kind;
            break;
        }
    }
    style.second_color = widget.second_color();
    style.fill_color = widget.fill_color();
    const Vec2 param = widget.gradient_param();
    // The radial parameter stays a fraction, since build_gradient_mesh compares it with a distance
    // measured in half extents. Otherwise it becomes a length per axis: 0.01 on a 1920 × 1080
    // target gives 19.2 and 10.8.
    style.gradient_param = style.gradient_kind == kGradientKindRadial
                               ? Vec2{param.x, 0}
                               : Vec2{param.x * target.x, param.y * target.y};
    const float stroke = widget.stroke_width() * target.y;
    if (stroke > 0 && widget.stroke_color().a > 0) {
        style.stroke_width = stroke;
        style.stroke_color = game_ui_color(widget.stroke_color());
    }
    style.corner_radius = widget.corner_radius() * target.y;
    style.rotation = rotation;
    style.ellipse = ellipse;
    return style;
}

// Changes a style already filled by game_ui_box_style. Pressed beats hovered, and a selected
// widget looks hovered even without the pointer. `base_fill` matters only without kBlendStates,
// where it is the colour to tint.
void apply_widget_state_color(const GameUiWidget& widget, GameUiBoxStyle& style, const GameColor& base_fill,
                              bool hovered, bool pressed) {
    const bool selected = widget.has(kSelected);
    std::optional<GameColor> state;
    if (pressed) {
        state = widget.pressed_color();
    } else if (hovered || selected) {
        state = widget.hover_color();
    }
    if (state) {
        auto tint = [&](const GameColor& c) { return pressed ? darken_for_press(c) : lighten_for_hover(c); };
        // Without blending, the state's fill replaces the whole look, so the gradient goes too. A
        // state colour with zero alpha counts as not set, and the base fill is darkened or
        // lightened instead.
        if (!widget.has(kBlendStates)) {
            style.fill_color = state->a > 0 ? *state : tint(base_fill);
            style.gradient = false;
        } else if (state->a > 0) {
            // Both ends of a gradient get the same overlay, which keeps the gradient visible under
            // the state colour.
            style.fill_color = composite_over(*state, style.fill_color);
            if (style.gradient) style.second_color = composite_over(*state, style.second_color);
        } else {
            style.fill_color = tint(style.fill_color);
            if (style.gradient) style.second_color = tint(style.second_color);
        }
    }
    // Comes last so that it halves the alpha of whichever colours the state left. The stroke keeps
    // its own alpha.
    if (widget.has(kDisabled)) {
        style.fill_color.a *= 0.5f;
        if (style.gradient) style.second_color.a *= 0.5f;
    }
}

void apply_selection_outline(const GameUiWidget& widget, GameUiBoxStyle& style, float target_height) {
    if (!widget.has(kSelected) || widget.has(kNoOutline)) return;
    // Only ever widens the stroke: a height of 1080 asks for 3.24, a height of 600 for 1.8, which
    // is raised to 2, and a wider existing stroke stays.
    style.stroke_width = std::max({style.stroke_width, 0.003f * target_height, 2.0f});
    const GameColor outline = widget.outline_color();
    style.stroke_color = game_ui_color(outline.a > 0 ? outline : widget.text_color());
}

std::vector<Vec2> game_ui_box_outline(float hw, float hh, const GameUiBoxStyle& style) {
    std::vector<Vec2> outline;
    if (style.ellipse) {
        // Larger ellipses get more points: a longer half extent of 100 gives 75, while 10 is
        // raised to 16 and 200 is held at 128.
        const int n = std::clamp(static_cast<int>(std::max(hw, hh) * 0.75f), 16, 128);
        outline.reserve(static_cast<size_t>(n));
        // The first point is not repeated at the end; whoever uses the outline has to close it.
        for (int i = 0; i < n; ++i) {
            const float theta = static_cast<float>(i) * 6.2831855f / static_cast<float>(n);
            outline.push_back({std::cos(theta) * hw, std::sin(theta) * hh});
        }
        return outline;
    }
    // The inner max keeps the upper bound from going below zero, which std::clamp does not allow.
    // A radius of 30 in a box with half extents 50 and 20 becomes 20.
    const float r = std::clamp(style.corner_radius, 0.0f, std::max(0.0f, std::min(hw, hh)));
    if (r < 0.5f) return {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    struct Corner {
        float sx, sy, start_degrees;
    };
    // Each corner holds the signs of its quadrant and the angle where its arc starts. The top left
    // arc runs from 180 degrees, its left end, to 270, its top end, and the next corner goes on
    // from there, so the points follow the border in one direction.
    static constexpr Corner kCorners[] = {{-1, -1, 180}, {1, -1, 270}, {1, 1, 0}, {-1, 1, 90}};
    outline.reserve(36);
    for (const Corner& corner : kCorners) {
        const float cx = corner.sx * (hw - r), cy = corner.sy * (hh - r);
        // Nine points, both ends included, span 90 degrees in steps of 11.25, which makes 36 for
        // the box. Where the radius equals a half extent, the ends of neighbouring arcs meet at
        // practically the same point.
        for (int k = 0; k <= 8; ++k) {
            const float a = (corner.start_degrees + static_cast<float>(k) * 11.25f) * 0.017453292f;
            outline.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
    }
    return outline;
}

MeshShape build_gradient_mesh(Vec2 center, const std::vector<Vec2>& outline, float half_width,
                              float half_height, float rotation, const GameUiBoxStyle& style) {
    const float s = std::sin(rotation), c = std::cos(rotation);
    // The floor keeps the divisions by the half extents below finite for a flat or empty box.
    const Vec2 m{std::max(half_width, 0.001f), std::max(half_height, 0.001f)};
    const GameColor& fill = style.fill_color;
    const GameColor& second = style.second_color;
    // Takes a point relative to the centre, before rotation. Colours are chosen from these
    // unrotated points as well, so the gradient turns with the box.
    auto vertex = [&](Vec2 p, const GameColor& color) {
        return ShapeVertex{transform(p, s, c, center), {0, 0}, game_ui_color(color)};
    };
    MeshShape mesh;
    const size_t n = outline.size();
    auto& v = mesh.vertices;
    auto& idx = mesh.indices;
    auto tri = [&](size_t a, size_t b, size_t d) {
        idx.insert(idx.end(), {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(d)});
    };
    if (style.gradient_kind == kGradientKindInset) {
        // The inner ring is the outline scaled per axis: a half width of 100 with an inset of 20
        // gives 0.8. An inset larger than the half extent gives 0 and collapses the ring onto the
        // centre on that axis.
        const Vec2 inner{std::max(m.x - style.gradient_param.x, 0.0f) / m.x,
                         std::max(m.y - style.gradient_param.y, 0.0f) / m.y};
        v.reserve(2 * n + 1);
        v.push_back({center, {0, 0}, game_ui_color(second)});
        // Vertex 0 is the centre; outline point i then owns 2i + 1 on the border and 2i + 2 on the
        // inner ring. The index loop depends on this order.
        for (const Vec2& p : outline) {
            v.push_back(vertex(p, fill));
            v.push_back(vertex({p.x * inner.x, p.y * inner.y}, second));
        }
        // Each edge yields two triangles for the fading band and one for the flat middle; `j`
        // wraps to close the ring.
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            tri(2 * i + 1, 2 * j + 1, 2 * j + 2);
            tri(2 * i + 1, 2 * j + 2, 2 * i + 2);
            tri(0, 2 * i + 2, 2 * j + 2);
        }
        return mesh;
    }
    if (style.gradient_kind == kGradientKindRadial) {
        // Splits each edge so that about 96 points or more go round, since the rings are only as
        // round as their points: 4 corners get 24 parts each, 36 points get 3, and 128 stay whole.
        // The outline must not be empty, as `n` is a divisor.
        const size_t k = std::max<size_t>(1, (n + 95) / n);
        std::vector<Vec2> points;
        points.reserve(n * k);
        for (size_t i = 0; i < n; ++i) {
            const Vec2 a = outline[i], b = outline[(i + 1) % n];
            for (size_t q = 0; q < k; ++q) {
                const float t = static_cast<float>(q) / static_cast<float>(k);
                points.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        }
        const float inner = std::clamp(style.gradient_param.x, 0.0f, 0.999f);
        v.reserve(3 * points.size() + 1);
        v.push_back({center, {0, 0}, game_ui_color(fill)});
        for (const Vec2& p : points) {
            // `d` is 1 on the ellipse that touches the box's sides and about 1.414 at a square
            // corner. With `inner` at 0.5, that corner's rings sit at 0.354 and 0.707 of the way
            // out. Capping the scales at 1 keeps both rings within the outline.
            const float d = std::max(std::hypot(p.x / m.x, p.y / m.y), 0.001f);
            const float inner_scale = std::min(inner / d, 1.0f), outer_scale = std::min(1.0f / d, 1.0f);
            v.push_back(vertex({p.x * inner_scale, p.y * inner_scale}, fill));
            v.push_back(vertex({p.x * outer_scale, p.y * outer_scale}, second));
            // The third ring lies on the outline itself, so the area between ellipse and corners
            // is filled evenly with the second colour.
            v.push_back(vertex(p, second));
        }
        const size_t count = points.size();
        idx.reserve(15 * count);
        // Point i owns vertices 3i + 1 to 3i + 3, from the inside out. One triangle fills the
        // middle and two fill each of the two bands, hence 15 indices per point.
        for (size_t i = 0; i < count; ++i) {
            const size_t j = i + 1 == count ? 0 : i + 1;
            const size_t a = 3 * i + 1, b = 3 * j + 1;
            tri(0, a, b);
            tri(a, b, b + 1);
            tri(a, b + 1, a + 1);
            tri(a + 1, b + 1, b + 2);
            tri(a + 1, b + 2, a + 2);
        }
        return mesh;
    }
    // Linear: 32 runs top to bottom, everything else left to right.
    const bool vertical = style.gradient_kind == kGradientKindVertical;
    const float extent = vertical ? m.y : m.x;
    v.reserve(n + 1);
    // The centre lies halfway along the gradient, so it needs the halfway colour for the fan to
    // blend evenly across.
    v.push_back({center, {0, 0}, game_ui_color(mix(fill, second, 0.5f))});
    for (const Vec2& p : outline) {
        // Maps -extent to 0 and +extent to 1: with an extent of 50, a point at -25 gets 0.25.
        const float t = std::clamp(((vertical ? p.y : p.x) + extent) / (2 * extent), 0.0f, 1.0f);
        v.push_back(vertex(p, mix(fill, second, t)));
    }
    for (size_t i = 0; i < n; ++i) tri(0, i + 1, i + 1 == n ? 1 : i + 2);
    return mesh;
}

void paint_game_ui_box(ShapeSink& sink, const UiRect& rect, const GameUiBoxStyle& style,
                       const std::optional<GameUiImageFill>& image) {
    const float hw = (rect.right - rect.left) / 2, hh = (rect.bottom - rect.top) / 2;
    const Vec2 center = rect.center();
    // An image takes this path even when the style asks for an ellipse or a gradient, so it is
    // drawn as a rounded rect.
    if (image || (!style.gradient && !style.ellipse)) {
        RectShape shape{rect,
                        whole_corner_radius(style.corner_radius),
                        game_ui_color(style.fill_color),
                        style.stroke_width,
                        style.stroke_color,
                        style.rotation};
        if (image) {
            shape.texture = image->texture;
            shape.uv = image->uv;
        }
        sink.add(std::move(shape));
        return;
    }
    if (!style.gradient) {
        sink.add(EllipseShape{center,
                              {hw, hh},
                              game_ui_color(style.fill_color),
                              style.stroke_width,
                              style.stroke_color,
                              style.rotation});
        return;
    }
    const std::vector<Vec2> outline = game_ui_box_outline(hw, hh, style);
    sink.add(build_gradient_mesh(center, outline, hw, hh, style.rotation, style));
    // The mesh has no stroke of its own, so the border is a separate path. Its points need the
    // rotation applied here because the outline is unrotated.
    if (style.stroke_width > 0) {
        const float s = std::sin(style.rotation), c = std::cos(style.rotation);
        PathShape path;
        path.closed = true;
        path.points.reserve(outline.size());
        for (const Vec2& p : outline) path.points.push_back(transform(p, s, c, center));
        // A transparent stroke colour leaves the path without any stroke.
        if (style.stroke_color.a > 0) {
            path.stroke_width = style.stroke_width;
            path.stroke = style.stroke_color;
        }
        sink.add(std::move(path));
    }
}

UiRect paint_game_ui_text(ShapeSink& sink, const UiRect& rect, const std::shared_ptr<const LaidOutText>& text,
                          uint32_t flags, ToolkitColor color, float rotation) {
    const float w = text->rect.width(), h = text->rect.height();
    float x = (rect.left + rect.right) / 2 - w / 2;
    // Left wins if both flags are set, and neither means centred; top and bottom work alike.
    if (flags & kAlignLeft) {
        x = rect.left;
    } else if (flags & kAlignRight) {
        x = rect.right - w;
    }
    float y = (rect.top + rect.bottom) / 2 - h / 2;
    if (flags & kAlignTop) {
        y = rect.top;
    } else if (flags & kAlignBottom) {
        y = rect.bottom - h;
    }
    // The laid-out text's rect need not start at zero, so its offset is taken off: with a left of
    // 2, text meant to start at 100 is placed at 98.
    Vec2 pos{x - text->rect.left, y - text->rect.top};
    if (rotation != 0) {
        const Vec2 c = rect.center();
        const float s = std::sin(rotation), co = std::cos(rotation);
        // Turns the position about the centre of `rect`, not of the text, so that the text stays
        // in place relative to a box rotated by the same angle.
        pos = transform({pos.x - c.x, pos.y - c.y}, s, co, c);
    }
    sink.add(TextShape{pos, text, color, rotation});
    return {x, y, x + w, y + h};
}

}  // namespace zerel
