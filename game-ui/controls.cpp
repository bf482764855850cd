// Game-look controls, arcs and paths: geometry computed here rather than
// asked of the toolkit, so it is the same wherever the game is shown.
#include "game-ui/controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game-ui/color.h"

namespace zerel {
namespace {

// An empty stroke for a transparent colour or a width of 0 or less.
void set_stroke(PathShape& path, float width, const GameColor& color) {
    // Visibility is judged on the converted byte, so a faint alpha that rounds to 0 counts as
    // transparent too.
    const ToolkitColor converted = game_ui_color(color);
    if (width > 0 && converted.a > 0) {
        path.stroke_width = width;
        path.stroke = converted;
    }
}

}  // namespace

// The position t, 0 to 1, is worked out first and then places both the filled part and the knob.
// The widget itself is not changed: a new value leaves only through the returned event, so a
// clicked switch is still drawn in its old state during this call.
ControlEvent paint_custom_game_ui_control(GameUiPaintContext& ctx,
                                          std::unordered_map<uint32_t, float>& sent_slider_values,
                                          const GameUiWidget& widget, const UiRect& rect,
                                          ToolkitColor text_color, const Interaction& interaction) {
    const float W = ctx.W(), H = ctx.H();
    const float h = rect.height();
    const bool slider = widget.kind() == static_cast<uint32_t>(GameUiKind::Slider);
    const bool knob_visible = widget.knob_color().a > 0;
    const bool is_switch = !slider && knob_visible;

    // 1. Track.
    const Vec2 track_size = widget.track_size();
    // A size given by the widget is a fraction of the target; without one the rect decides. For a
    // rect 20 high, a switch gets a track of 36 by 20, a checkbox 20 by 20, and a slider the full
    // width by 6.
    const float length = track_size.x > 0 ? track_size.x * W
                         : slider         ? rect.width()
                         : is_switch      ? 1.8f * h
                                          : h;
    const float thickness = track_size.y > 0 ? track_size.y * H : slider ? 0.3f * h : h;
    const float center_y = (rect.top + rect.bottom) / 2;
    const UiRect track{rect.left, center_y - thickness / 2, rect.left + length, center_y + thickness / 2};

    // 2. Position and 3. event.
    const bool checked = widget.value() != 0;
    float t = 0;
    ControlEvent event;
    if (!slider) {
        t = checked ? 1.0f : 0.0f;
        // Any non-zero value counts as checked, so a click on a value of 3 sends 0, and a click on
        // 0 sends 1.
        if (interaction.primary_click) event = {true, widget.value() == 0 ? 1.0f : 0.0f};
    } else if (interaction.pressed && interaction.pointer) {
        // A pointer dragged beyond the track is held at its ends, and the floor of 1 keeps a track
        // without length from dividing by zero.
        t = std::clamp((interaction.pointer->x - rect.left) / std::max(length, 1.0f), 0.0f, 1.0f);
        const float v = widget.min() + t * (widget.max() - widget.min());
        auto sent = sent_slider_values.find(widget.id());
        // Without an entry for this widget the value is sent even if the widget already has it.
        // After that, a value is skipped when it equals the last one recorded or the widget's own.
        // Holding at 0.5 therefore sends 0.5 once; moving to 0.6 sends again.
        const bool repeat = sent != sent_slider_values.end() && (sent->second == v || v == widget.value());
        if (!repeat) event = {true, v};
        // Recorded even when nothing was sent, so the next call compares with the latest pointer
        // position. Entries are added or overwritten here but not erased.
        sent_slider_values[widget.id()] = v;
    } else if (widget.min() < widget.max()) {
        // The test above keeps the divisor positive; with an empty or reversed range t stays 0 and
        // the knob rests at the left end.
        t = std::clamp((widget.value() - widget.min()) / (widget.max() - widget.min()), 0.0f, 1.0f);
    }

    // 4. Track box.
    GameUiBoxStyle track_style = game_ui_box_style(widget, ctx.size(), 0, false);
    if (!slider && checked && widget.on_color().a > 0) track_style.fill_color = widget.on_color();
    // Hover, press and selection are shown on one part of the control: the track when there is no
    // knob, otherwise the knob in step 6. This runs after the on colour is chosen, so the tint
    // starts from the colour actually shown.
    if (!knob_visible) {
        apply_widget_state_color(widget, track_style, track_style.fill_color, interaction.hovered,
                                 interaction.pressed);
        apply_selection_outline(widget, track_style, H);
    }
    paint_game_ui_box(ctx.sink, track, track_style, std::nullopt);

    // 5. Filled part of a slider.
    if (slider && t > 0 && widget.on_color().a > 0) {
        GameUiBoxStyle filled;
        filled.fill_color = widget.on_color();
        // This style is not built by game_ui_box_style, so a disabled widget's fading has to be
        // applied here.
        if (widget.has(kDisabled)) filled.fill_color.a *= 0.5f;
        filled.corner_radius = track_style.corner_radius;
        paint_game_ui_box(ctx.sink, {track.left, track.top, track.left + length * t, track.bottom}, filled,
                          std::nullopt);
    }

    // 6. Knob.
    const float knob_diameter = widget.knob_size() > 0 ? widget.knob_size() * H : 0.7f * h;
    if (knob_visible) {
        // A switch's knob centre stops half a thickness short of the track ends: on a 36 by 20
        // track it moves from 10 to 26. A slider's centre reaches the ends themselves, so half of
        // its knob hangs over them.
        const float from = slider ? track.left : track.left + thickness / 2;
        const float to = slider ? track.right : track.right - thickness / 2;
        const float cx = from + (to - from) * t;
        const float r = knob_diameter / 2;
        GameUiBoxStyle knob;
        knob.fill_color = widget.knob_color();
        knob.ellipse = true;
        knob.stroke_width = track_style.stroke_width;
        knob.stroke_color = track_style.stroke_color;
        apply_widget_state_color(widget, knob, widget.knob_color(), interaction.hovered, interaction.pressed);
        apply_selection_outline(widget, knob, H);
        paint_game_ui_box(ctx.sink, {cx - r, center_y - r, cx + r, center_y + r}, knob, std::nullopt);
    }

    // 7. Check mark.
    if (!slider && !knob_visible && checked && text_color.a > 0) {
        const float s = thickness;
        const float l2 = track.left + 0.22f * s, r2 = track.right - 0.22f * s;
        // On a 20 by 20 box at the origin the stroke runs from (4.4, 10) down to about (8.7, 15.6)
        // and up to (15.6, 4.4).
        PathShape mark;
        mark.points = {{track.left + 0.22f * s, (track.top + track.bottom) / 2},
                       {l2 + 0.38f * (r2 - l2), track.bottom - 0.22f * s},
                       {track.right - 0.22f * s, track.top + 0.22f * s}};
        mark.stroke_width = std::max(0.12f * s, 1.5f);
        mark.stroke = text_color;
        ctx.sink.add(std::move(mark));
    }

    // 8. Label.
    if (!widget.text().empty()) {
        // A slider's knob can hang half its diameter past the track, so the label starts beyond
        // that.
        const float x0 =
            track.right + widget.padding() * H + (slider && knob_visible ? knob_diameter / 2 : 0) + 0.01f * H;
        UiRect label = rect;
        float wrap = rect.width();
        // With no more than 1 left beside the track, as for a slider whose track fills the rect,
        // the label takes the whole rect and is painted over the control.
        if (rect.right - x0 > 1) {
            label = {x0, rect.top, rect.right, rect.bottom};
            wrap = std::max(rect.right - x0, 1.0f);
        }
        if (widget.has(kNoWrap)) wrap = kUnwrapped;
        const TextLayout text = layout_game_ui_text(ctx, widget, text_color, wrap);
        paint_game_ui_text(ctx.sink, label, text.text, widget.flags(), text_color, 0);
    }
    return event;
}

// A full circle of radius 100 gives 628.3 / 3, rounded up to 210. The lower bound also keeps the
// count usable as a divisor in paint_game_ui_arc.
int game_ui_arc_segments(float radius, float sweep) {
    const float n = std::ceil(radius * std::fabs(sweep) / 3.0f);
    return static_cast<int>(std::clamp(n, 4.0f, 512.0f));
}

void paint_game_ui_arc(ShapeSink& sink, const GameUiWidget& widget, float target_height, const UiRect& rect) {
    // The points follow the middle of the stroke, so the radii shrink by half its width and the
    // outer edge meets the rect: 100 wide with a stroke of 10 gives rx = 45.
    const float s = widget.stroke_width() * target_height;
    const float rx = std::max(rect.width() / 2 - s / 2, 0.0f);
    const float ry = std::max(rect.height() / 2 - s / 2, 0.0f);
    const Vec2 c = rect.center();
    const float sweep = widget.arc_end() - widget.arc_start();
    // The limit lies just under a full turn, so a sweep that lost a little to float rounding still
    // closes. A ring has n points, since point n + 1 would repeat the first; an open arc needs it
    // to reach its end.
    const bool ring = std::fabs(sweep) >= 6.2830853f;
    const int n = game_ui_arc_segments(std::max(rx, ry), sweep);
    const float sr = std::sin(widget.rotation()), cr = std::cos(widget.rotation());
    PathShape path;
    path.closed = ring;
    const int count = ring ? n : n + 1;
    path.points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Angle 0 is at the top and growing angles run clockwise, as y grows downwards: a quarter
        // turn lands at the right. The widget's rotation is then applied about the centre.
        const float theta = widget.arc_start() + static_cast<float>(i) * sweep / static_cast<float>(n);
        const float x = rx * std::sin(theta), y = -ry * std::cos(theta);
        path.points.push_back({c.x + x * cr - y * sr, c.y + x * sr + y * cr});
    }
    set_stroke(path, s, widget.fill_color());
    sink.add(std::move(path));
}

UiRect paint_game_ui_path(ShapeSink& sink, const GameUiWidget& widget, const UiRect& target,
                          const UiRect& rect, Vec2 anchor_point) {
    const float W = target.width(), H = target.height();
    std::vector<Vec2> points;
    points.reserve(widget.points().size());
    // Points are fractions of the target, moved by as much as the rect's corner differs from the
    // anchor point. With a target 800 wide at 0, x = 0.5, rect.left 110 and anchor 100, the point
    // lands at 410.
    for (const UiPoint& p : widget.points()) {
        points.push_back({target.left + p.x * W + (rect.left - anchor_point.x),
                          target.top + p.y * H + (rect.top - anchor_point.y)});
    }
    UiRect recorded = rect;
    if (points.size() >= 2) {
        recorded = {points[0].x, points[0].y, points[0].x, points[0].y};
        for (const Vec2& p : points) {
            recorded = {std::min(recorded.left, p.x), std::min(recorded.top, p.y),
                        std::max(recorded.right, p.x), std::max(recorded.bottom, p.y)};
        }
    }
    if (!widget.has(kFilled)) {
        if (points.size() < 2) return recorded;
        PathShape path;
        path.points = std::move(points);
        path.closed = widget.has(kClosed);
        set_stroke(path, widget.stroke_width() * H, widget.fill_color());
        sink.add(std::move(path));
        return recorded;
    }
    // Two points enclose no area, so nothing is filled, yet their bounding box is still returned.
    if (points.size() < 3) return recorded;
    const GameUiBoxStyle style = game_ui_box_style(widget, {W, H}, widget.rotation(), false);
    if (!style.gradient) {
        PathShape path;
        path.points = std::move(points);
        path.closed = true;
        path.fill = game_ui_color(widget.fill_color());
        path.stroke_width = style.stroke_width;
        path.stroke = style.stroke_color;
        sink.add(std::move(path));
        return recorded;
    }
    const Vec2 b = recorded.center();
    const float hw = recorded.width() / 2, hh = recorded.height() / 2;
    // The mesh builder gets the outline relative to the centre of the bounding box, while the mean
    // is summed in target coordinates.
    std::vector<Vec2> outline;
    outline.reserve(points.size());
    Vec2 mean;
    for (const Vec2& p : points) {
        outline.push_back({p.x - b.x, p.y - b.y});
        mean.x += p.x;
        mean.y += p.y;
    }
    MeshShape mesh = build_gradient_mesh(b, outline, hw, hh, 0, style);
    if (style.gradient_kind == kGradientKindVertical || style.gradient_kind == kGradientKindHorizontal) {
        // The box centre can lie on or outside the outline. For the triangle (0, 0), (100, 0), (0,
        // 100) it is (50, 50), on the long edge, while the average of the points, (33.3, 33.3), is
        // inside.
        const float count = static_cast<float>(points.size());
        mesh.vertices[0].pos = {mean.x / count, mean.y / count};
    }
    sink.add(std::move(mesh));
    if (style.stroke_width > 0) {
        // The outline is added after the mesh to lie on top of it. The points can be moved away
        // now because the mesh and the mean no longer need them.
        PathShape path;
        path.points = std::move(points);
        path.closed = true;
        path.stroke_width = style.stroke_width;
        path.stroke = style.stroke_color;
        sink.add(std::move(path));
    }
    return recorded;
}

}  // namespace zerel
