// Contents: the paint of a frame; placement of one widget; kind-by-kind
// drawing; the toolkit's own widgets in the game's colours; text layout.
#include "game-ui/painter.h"

#include <cmath>
#include <limits>

#include "core/fs/contained_path.h"
#include "game-ui/color.h"
#include "game-ui/controls.h"
#include "game-ui/paint_context.h"

namespace zerel {
namespace {

constexpr uint64_t kGameUiIdSalt = 0x67616d652d756900ull;  // "game-ui"

// Equal component by component, so a trailing separator does not matter.
bool same_folder(const std::optional<std::filesystem::path>& a,
                 const std::optional<std::filesystem::path>& b) {
    // Two absent folders are the same; an absent and a present one are not.
    if (!a || !b) return !a && !b;
    auto components = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> parts;
        for (const auto& part : path) {
            // A trailing separator shows up as an empty last part, so "game/ui/" and "game/ui"
            // compare equal. The comparison is on names alone: "a/../b" and "b" differ.
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    return components(*a) == components(*b);
}

// The colour is premultiplied, so all four channels are halved together; halving alpha alone would
// leave the colour too bright for it. Halves round up: 255 becomes 128.
ToolkitColor half_opacity(ToolkitColor c) {
    auto half = [](uint8_t v) {
        return static_cast<uint8_t>(std::min(255, static_cast<int>(v * 0.5f + 0.5f)));
    };
    return {half(c.r), half(c.g), half(c.b), half(c.a)};
}

bool is_kind(const GameUiWidget& widget, GameUiKind kind) {
    return widget.kind() == static_cast<uint32_t>(kind);
}

NativeWidgetRequest native_widget_request(GameUiPaintContext& ctx, const GameUiWidget& widget,
                                          const UiRect& rect, ToolkitColor text_color) {
    NativeWidgetRequest request;
    // The override stays unset when the widget asks for neither a size nor a font. Either one
    // alone fills in both, with the body size or the proportional family as the other half.
    if (widget.font_size() > 0 || widget.font() != 0) {
        const float size = widget.font_size() > 0 ? std::max(widget.font_size() * ctx.H(), 1.0f)
                                                  : ctx.toolkit.body_text_size();
        request.override_font = OverrideFont{game_ui_font_family(ctx, widget), size};
    }
    request.disabled = widget.has(kDisabled);
    request.custom_style = widget.has(kCustomStyle);
    request.resolved_text_color = text_color;
    if (request.custom_style) {
        const GameColor fill = widget.fill_color();
        const GameColor hover = widget.hover_color(), pressed = widget.pressed_color();
        request.inactive_fill = game_ui_color(fill);
        // A hover or pressed colour with alpha 0 counts as unset, and the shade is derived from
        // the fill. The selection colour falls back to the text colour instead.
        request.hovered_fill = game_ui_color(hover.a > 0 ? hover : lighten_for_hover(fill));
        request.active_fill = game_ui_color(pressed.a > 0 ? pressed : darken_for_press(fill));
        request.selection = game_ui_color(hover.a > 0 ? hover : widget.text_color());
    }
    request.kind = widget.kind();
    request.text = widget.text();
    request.value = widget.value();
    request.min = widget.min();
    request.max = widget.max();
    request.rect = rect;
    return request;
}

}  // namespace

// Multiplying by an odd number and the exclusive or are both reversible in 64 bits, so different
// widget ids never share an interaction id. The result depends on the widget id alone, which lets
// a press be followed from frame to frame.
uint64_t game_ui_interaction_id(uint32_t widget_id) {
    return kGameUiIdSalt ^ (uint64_t{widget_id} * 0x9E3779B97F4A7C15ull);
}

std::string game_ui_font_family(GameUiPaintContext& ctx, const GameUiWidget& widget) {
    if (widget.font() == 1) return std::string(kMonospaceFamily);
    // When the project font cannot be resolved, the text still appears, in the proportional
    // family.
    if (widget.font() == 2) {
        if (auto family = ctx.fonts.resolve_game_ui_font(ctx.project_dir, widget.path(), ctx.out.messages))
            return *family;
    }
    return std::string(kProportionalFamily);
}

// Size and letter spacing are fractions of the target's height, so text keeps its proportion when
// the target is resized: spacing 0.002 on 500 points is 1 point. A positive font size never goes
// below 1 point.
TextLayout layout_game_ui_text(GameUiPaintContext& ctx, const GameUiWidget& widget, ToolkitColor color,
                               float wrap_width) {
    const float scale = ctx.H();
    TextLayoutRequest request;
    request.text = widget.text();
    // "Not a number" fails the comparison and falls back to the body size too.
    request.font_size =
        widget.font_size() > 0 ? std::max(widget.font_size() * scale, 1.0f) : ctx.toolkit.body_text_size();
    request.family = game_ui_font_family(ctx, widget);
    request.letter_spacing = widget.letter_spacing() * scale;
    request.wrap_width = wrap_width;
    request.flags = widget.flags();
    request.color = color;
    request.pixels_per_point = ctx.toolkit.pixels_per_point();
    return ctx.fonts.layout(request);
}

GameUiPainter::GameUiPainter(GameUiToolkit& toolkit, size_t glyph_capacity)
    : toolkit_(toolkit), fonts_(glyph_capacity) {}

void GameUiPainter::set_project_dir(std::optional<std::filesystem::path> folder) {
    // Leaving early for the same folder keeps the loaded images, fonts and any slider drag in
    // progress.
    if (same_folder(project_dir_, folder)) return;
    // Images are cached by their path within the project, so without this reset "a.png" of the old
    // folder would be shown for "a.png" of the new one.
    images_.reset(&toolkit_);
    fonts_.reset();
    widget_rects_.clear();
    sent_slider_values_.clear();
    project_dir_ = std::move(folder);
    // The folder as given stays in project_dir_ for the next comparison, while file access uses
    // the canonical form. If that cannot be found, the given path is used for both.
    canonical_project_dir_ = project_dir_;
    if (project_dir_) {
        if (auto canonical = canonical_path(*project_dir_)) canonical_project_dir_ = *canonical;
    }
}

GameUiPaintOutput GameUiPainter::paint(ShapeSink& sink, const UiRect& target, const GameUiFrame& frame) {
    GameUiPaintOutput out;
    const float ppp = toolkit_.pixels_per_point();
    out.pixels_per_point = ppp;
    out.size_px = {target.width() * ppp, target.height() * ppp};
    // An empty target has no inside: its pointer would divide by zero.
    if (auto pointer = toolkit_.pointer_position(); pointer && target.width() > 0 && target.height() > 0 &&
                                                    pointer->x >= target.left && pointer->x <= target.right &&
                                                    pointer->y >= target.top && pointer->y <= target.bottom) {
        // For a target starting at 100 and 800 wide, a pointer at 300 becomes 0.25.
        out.pointer = {(pointer->x - target.left) / target.width(),
                       (pointer->y - target.top) / target.height()};
    }
    // Widgets can anchor only to rects recorded earlier in the same paint; rects of the previous
    // frame must not linger.
    widget_rects_.clear();
    fonts_.begin_paint();

    sink.set_clip(target);
    // The frame's order matters twice: a later widget is drawn after earlier ones, and it can
    // anchor to them.
    for (const DecodedWidget& decoded : frame.widgets)
        paint_game_ui_widget(sink, target, GameUiWidget(decoded), out);

    // Runs after the widgets, so a slider can still see what it sent during the drag in the frame
    // where the button goes up.
    if (!toolkit_.primary_down()) sent_slider_values_.clear();
    // New fonts apply from the next frame, which needs one.
    if (fonts_.install_pending()) toolkit_.request_repaint();
    return out;
}

void GameUiPainter::paint_game_ui_widget(ShapeSink& sink, const UiRect& target, const GameUiWidget& widget,
                                         GameUiPaintOutput& out) {
    GameUiPaintContext ctx{toolkit_, fonts_, canonical_project_dir_, sink, target, out};
    const float W = target.width(), H = target.height();
    const uint32_t kind = widget.kind();
    const bool custom = widget.has(kCustomStyle);

    // Resolved once for the laid-out text, the native request and the custom controls, so disabled
    // text is dimmed the same way in all of them.
    ToolkitColor text_color = custom ? game_ui_color(widget.text_color()) : toolkit_.style_text_color();
    if (widget.has(kDisabled)) text_color = half_opacity(text_color);

    // Placement.
    float w = W * widget.size().x;
    const float h = H * widget.size().y;
    const bool panel_or_button = is_kind(widget, GameUiKind::Panel) || is_kind(widget, GameUiKind::Button);
    const bool auto_width = panel_or_button && widget.has(kAutoWidth);
    std::optional<TextLayout> text;
    // Laid out before the rect is known, because an automatic width depends on it. A button in the
    // toolkit's own style passes its text along in the request instead.
    if ((is_kind(widget, GameUiKind::Panel) || (is_kind(widget, GameUiKind::Button) && custom)) &&
        !widget.text().empty()) {
        // Automatic width turns wrapping off, since the width follows from the text and cannot
        // also limit it. Otherwise the wrap width is at least 1 point.
        const float wrap = widget.has(kNoWrap) || auto_width ? kUnwrapped : std::max(w, 1.0f);
        text = layout_game_ui_text(ctx, widget, text_color, wrap);
    }
    if (auto_width) {
        // Padding is a fraction of the height even here, where it widens: text 100 points wide
        // with padding 0.01 on a height of 600 wants 112. The declared width is a minimum, and a
        // result that is not a number leaves it unchanged.
        const float wanted = (text ? text->size.x : 0.0f) + 2 * widget.padding() * H;
        if (!std::isnan(wanted)) w = std::max(w, wanted);
    }
    const Vec2 plain_anchor{target.left + widget.anchor().x * W, target.top + widget.anchor().y * H};
    Vec2 a = plain_anchor;
    if (widget.has(kAnchorXToWidget) || widget.has(kAnchorYToWidget)) {
        // A target that is unknown or comes later in the frame is not found, and the widget keeps
        // its plain anchor.
        if (auto found = widget_rects_.find(widget.anchor_target()); found != widget_rects_.end()) {
            const UiRect& r = found->second;
            // The axes are independent, so one can follow the other widget while the other stays
            // with the target. With that widget at 200 and 100 wide, target anchor 1 and own
            // anchor 0.01 on W 800, x is 200 + 100 + 8 = 308.
            if (widget.has(kAnchorXToWidget))
                a.x = r.left + r.width() * widget.target_anchor().x + widget.anchor().x * W;
            if (widget.has(kAnchorYToWidget))
                a.y = r.top + r.height() * widget.target_anchor().y + widget.anchor().y * H;
        }
    }
    // With a.x 400, width 100 and pivot 0.5, left is 350. The width must be final by now, or a
    // widened widget would be off its pivot.
    const float left = a.x - widget.pivot().x * w, top = a.y - widget.pivot().y * h;
    const UiRect rect{left, top, left + w, top + h};
    // What later widgets anchor to; some kinds replace it with the area they really covered.
    UiRect recorded = rect;
    std::optional<float> event;

    // The rect is cut to the target, so parts of a widget outside it do not react. A disabled
    // widget asks for hover only: it is still reported as hovered but gives no press or click.
    auto interact = [&](Sense sense) {
        const Interaction answer =
            toolkit_.interact(game_ui_interaction_id(widget.id()), intersect(rect, target),
                              widget.has(kDisabled) ? Sense::Hover : sense);
        if (answer.hovered) out.hovered_widget = widget.id();
        if (answer.pressed) out.pressed_widget = widget.id();
        return answer;
    };
    // Goes through the same interaction id as the custom path, but hands over the full rect, not
    // the part within the target.
    auto show_native = [&] {
        const NativeWidgetAnswer answer = toolkit_.show_native_widget(
            game_ui_interaction_id(widget.id()), native_widget_request(ctx, widget, rect, text_color), sink);
        if (answer.hovered) out.hovered_widget = widget.id();
        if (answer.pressed) out.pressed_widget = widget.id();
        if (answer.event) event = answer.value;
    };

    switch (kind) {
        case static_cast<uint32_t>(GameUiKind::Panel): {
            const bool box =
                widget.fill_color().a > 0 || (widget.stroke_width() > 0 && widget.stroke_color().a > 0);
            if (box)
                paint_game_ui_box(sink, rect, game_ui_box_style(widget, ctx.size(), widget.rotation(), false),
                                  std::nullopt);
            if (text) {
                const UiRect text_rect =
                    paint_game_ui_text(sink, rect, text->text, widget.flags(), text_color, widget.rotation());
                // A panel without a visible fill or stroke is only its text, so widgets anchored
                // to it line up with the text rather than the empty rect.
                if (!box) recorded = text_rect;
            }
            break;
        }
        case static_cast<uint32_t>(GameUiKind::Button): {
            if (!custom) {
                show_native();
                break;
            }
            const Interaction answer = interact(Sense::Click);
            // Drawn with rotation 0, so the shape agrees with the unrotated rect used for the
            // interaction.
            GameUiBoxStyle style = game_ui_box_style(widget, ctx.size(), 0, false);
            // The state colour and outline change the style, so both come before the box is
            // painted, and the text follows to lie over it.
            apply_widget_state_color(widget, style, widget.fill_color(), answer.hovered, answer.pressed);
            apply_selection_outline(widget, style, H);
            paint_game_ui_box(sink, rect, style, std::nullopt);
            if (text) paint_game_ui_text(sink, rect, text->text, widget.flags(), text_color, 0);
            if (answer.primary_click) event = 1.0f;
            break;
        }
        case static_cast<uint32_t>(GameUiKind::Checkbox):
        case static_cast<uint32_t>(GameUiKind::Slider): {
            // The custom flag alone is not enough: without an on or knob colour, a track size or a
            // knob size, the toolkit's control is shown in the widget's colours.
            const bool own_look = custom && (widget.on_color().a > 0 || widget.knob_color().a > 0 ||
                                             widget.track_size().x != 0 || widget.track_size().y != 0 ||
                                             widget.knob_size() > 0);
            if (!own_look) {
                show_native();
                break;
            }
            const bool slider = kind == static_cast<uint32_t>(GameUiKind::Slider);
            const Interaction answer = interact(slider ? Sense::ClickAndDrag : Sense::Click);
            // The sent values belong to the painter, not to this paint, so they last from frame to
            // frame until the primary button is up.
            const ControlEvent control =
                paint_custom_game_ui_control(ctx, sent_slider_values_, widget, rect, text_color, answer);
            if (control.due) event = control.value;
            break;
        }
        case static_cast<uint32_t>(GameUiKind::Rect):
        case static_cast<uint32_t>(GameUiKind::Ellipse):
            paint_game_ui_box(sink, rect,
                              game_ui_box_style(widget, ctx.size(), widget.rotation(),
                                                is_kind(widget, GameUiKind::Ellipse)),
                              std::nullopt);
            break;
        case static_cast<uint32_t>(GameUiKind::Image): {
            const auto texture =
                images_.game_ui_image_texture(toolkit_, canonical_project_dir_, widget.path(), out.messages);
            // A failed image draws nothing, yet its rect is still recorded below and can be
            // anchored to.
            if (!texture) break;
            GameUiBoxStyle style = game_ui_box_style(widget, ctx.size(), widget.rotation(), false);
            style.gradient = false;
            const auto uv = widget.uv_rect();
            // Four zeros stand for the whole image; taken literally they would be an area without
            // size.
            const bool whole = uv[0] == 0 && uv[1] == 0 && uv[2] == 0 && uv[3] == 0;
            paint_game_ui_box(
                sink, rect, style,
                GameUiImageFill{*texture, whole ? UiRect{0, 0, 1, 1} : UiRect{uv[0], uv[1], uv[2], uv[3]}});
            break;
        }
        case static_cast<uint32_t>(GameUiKind::Arc):
            paint_game_ui_arc(sink, widget, H, rect);
            break;
        case static_cast<uint32_t>(GameUiKind::Path):
            // The path gets the anchor from before any anchoring to another widget as well as the
            // final rect, and reports the rect to record.
            recorded = paint_game_ui_path(sink, widget, target, rect, plain_anchor);
            break;
        default:
            break;  // unknown kinds draw nothing but keep their rect
    }

    // Recorded after painting, so a widget cannot anchor to its own rect. When an id occurs twice,
    // later widgets see the second rect.
    widget_rects_[widget.id()] = recorded;
    // A widget adds at most one event per paint, in the order of the frame.
    if (event) out.events.push_back({widget.id(), *event});
}

}  // namespace zerel
