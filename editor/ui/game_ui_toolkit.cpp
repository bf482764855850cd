// Interaction and standard widgets of the game UI through the toolkit window.
#include "editor/ui/game_ui_toolkit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "editor/ui/game_ui_draw_list.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/texture_registry.h"
#include "game-ui/color.h"
#include "game-ui/fonts.h"

namespace zerel::editor {
namespace {

// Answers the painter from the current ImGui window: pointer state and colours are read from it,
// areas are registered as its items, and a native button, checkbox or slider is laid out in a
// rectangle the painter gives. Ids are hashed with the window's ID stack, so one painter id names
// different items under different stacks. Texture calls pass through callbacks that may be empty;
// registry_texture_host() binds them to the renderer's registry and converts premultiplied pixels
// on the way.
ImGuiID item_id(uint64_t id) {
    return ImGui::GetID(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
}

ImVec4 straight_vec(ToolkitColor color) { return ImGui::ColorConvertU32ToFloat4(straight_color(color)); }

// The toolkit's pipeline blends straight alpha: premultiplied texels are divided back.
Image straight_image(const RgbaImage& premultiplied) {
    Image image;
    image.width = premultiplied.width;
    image.height = premultiplied.height;
    image.pixels.resize(premultiplied.pixels.size());
    // Half-transparent white, stored as 128, 128, 128, 128, comes out as 255, 255, 255, 128. The
    // bound on i + 3 skips a trailing partial texel instead of reading past the end.
    for (size_t i = 0; i + 3 < premultiplied.pixels.size(); i += 4) {
        const uint8_t* p = &premultiplied.pixels[i];
        const ImU32 c = straight_color({p[0], p[1], p[2], p[3]});
        for (int k = 0; k < 4; ++k) image.pixels[i + k] = uint8_t(c >> (8 * k));
    }
    return image;
}

void* as_pointer(TextureId texture) { return reinterpret_cast<void*>(static_cast<uintptr_t>(texture)); }

// The toolkit's own labels end at "##", which a game's text may hold: the widgets below take a hidden
// label and draw the game's text whole where the toolkit draws its label.
constexpr char kHiddenLabel[] = "##game-ui";

// Follows the steps of ImGui's own checkbox, but with an explicit end for the text. Returns true
// in the frame the box is toggled. All boxes share one hidden label, so the caller's ID scope has
// to keep them apart.
bool game_checkbox(const char* text, const char* end, bool& checked) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(kHiddenLabel);
    const ImVec2 label = ImGui::CalcTextSize(text, end, false);
    const float square = ImGui::GetFrameHeight();
    const ImVec2 pos = window->DC.CursorPos;
    // The label is part of the clickable rectangle, so a click on the text toggles the box too.
    const ImRect total(pos, {pos.x + square + (label.x > 0 ? style.ItemInnerSpacing.x + label.x : 0),
                             pos.y + label.y + style.FramePadding.y * 2});
    // The layout advances before ItemAdd() can reject a clipped item, so whatever follows keeps
    // its position.
    ImGui::ItemSize(total, style.FramePadding.y);
    if (!ImGui::ItemAdd(total, id)) return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(total, id, &hovered, &held);
    // Toggled before drawing, so the tick shows the new state in this same frame.
    if (pressed) checked = !checked;
    const ImRect box(pos, {pos.x + square, pos.y + square});
    ImGui::RenderNavHighlight(total, id);
    ImGui::RenderFrame(box.Min, box.Max,
                       ImGui::GetColorU32(held && hovered ? ImGuiCol_FrameBgActive
                                          : hovered       ? ImGuiCol_FrameBgHovered
                                                          : ImGuiCol_FrameBg),
                       true, style.FrameRounding);
    if (checked) {
        const float pad = std::max(1.0f, IM_FLOOR(square / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, {box.Min.x + pad, box.Min.y + pad},
                               ImGui::GetColorU32(ImGuiCol_CheckMark), square - pad * 2);
    }
    if (label.x > 0)
        ImGui::RenderText({box.Max.x + style.ItemInnerSpacing.x, box.Min.y + style.FramePadding.y}, text, end,
                          false);
    return pressed;
}

}  // namespace

GameUiTextureHost registry_texture_host(const std::shared_ptr<TextureRegistry>& registry,
                                        std::function<void()> request_repaint) {
    GameUiTextureHost host;
    host.request_repaint = std::move(request_repaint);
    // Without a registry the texture callbacks stay empty, so callers must test them before
    // calling.
    if (!registry) return host;
    // The callbacks hold the registry weakly: they neither keep it alive nor touch it once it is
    // destroyed, and each locks it for the length of its call.
    std::weak_ptr<TextureRegistry> weak = registry;
    host.create = [weak](const std::string& name, const RgbaImage& image) -> Result<TextureId> {
        std::shared_ptr<TextureRegistry> registry = weak.lock();
        if (!registry) return Error("The UI renderer is gone");
        void* made = ZEREL_TRY(registry->create_texture(name, straight_image(image)));
        return static_cast<TextureId>(reinterpret_cast<uintptr_t>(made));
    };
    host.release = [weak](TextureId texture) {
        if (std::shared_ptr<TextureRegistry> registry = weak.lock()) registry->release(as_pointer(texture));
    };
    // A failed update leaves the old pixels, which is all a frame can do about it.
    host.update = [weak](TextureId texture, uint32_t x, uint32_t y, const RgbaImage& image) {
        if (std::shared_ptr<TextureRegistry> registry = weak.lock())
            (void)registry->update(as_pointer(texture), x, y, straight_image(image));
    };
    return host;
}

float ImGuiGameUiToolkit::pixels_per_point() const {
    const ImGuiIO& io = ImGui::GetIO();
    return io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
}

std::optional<Vec2> ImGuiGameUiToolkit::pointer_position() const {
    const ImVec2 pos = ImGui::GetIO().MousePos;
    // ImGui marks a missing mouse with a huge negative position, which would otherwise pass for a
    // real point.
    if (!ImGui::IsMousePosValid(&pos)) return std::nullopt;
    return Vec2{pos.x, pos.y};
}

bool ImGuiGameUiToolkit::primary_down() const { return ImGui::GetIO().MouseDown[0]; }

float ImGuiGameUiToolkit::body_text_size() const { return ImGui::GetFontSize(); }

ToolkitColor ImGuiGameUiToolkit::style_text_color() const {
    const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    // The style colour comes without the global alpha, so it is multiplied in here: a text alpha
    // of 0.8 under a style alpha of 0.5 gives 0.4.
    return game_ui_color({c.x, c.y, c.z, c.w * ImGui::GetStyle().Alpha});
}

// Registers the rectangle as an item without ItemSize(), so the layout cursor stays where it is. A
// rectangle that is clipped away gets an answer with only the pointer filled in.
Interaction ImGuiGameUiToolkit::interact(uint64_t id, const zerel::UiRect& rect, Sense sense) {
    const ImGuiID imgui_id = item_id(id);
    const ImRect bb({rect.left, rect.top}, {rect.right, rect.bottom});
    Interaction answer;
    answer.pointer = pointer_position();
    if (!ImGui::ItemAdd(bb, imgui_id)) return answer;
    if (sense == Sense::Hover) {
        answer.hovered = ImGui::ItemHoverable(bb, imgui_id);
        return answer;
    }
    // By ImGui's default a mouse click counts on release over the item, so pressed and clicked
    // report different moments of one press.
    bool hovered = false, held = false;
    const bool clicked =
        ImGui::ButtonBehavior(bb, imgui_id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    answer.hovered = hovered;
    answer.pressed = held;
    answer.clicked = clicked;
    answer.primary_click = clicked;
    return answer;
}

// A kind of 1 is a button, 2 a checkbox and any other value a slider. The ID, disabled state,
// colours, font, scale and clip set up on the way are undone at the end, so a return in between
// would leave ImGui's stacks unbalanced.
NativeWidgetAnswer ImGuiGameUiToolkit::show_native_widget(uint64_t id, const NativeWidgetRequest& request,
                                                          ShapeSink&) {
    // ImGui takes an int here, so the upper half is folded into the lower: 0x100000002 becomes 3
    // and stays apart from a plain 2.
    ImGui::PushID(static_cast<int>(id ^ (id >> 32)));
    ImGui::BeginDisabled(request.disabled);
    int colors = 0;
    if (request.custom_style) {
        // Buttons read the Button slots, checkbox and slider the FrameBg ones, so one table serves
        // all three widgets.
        const std::pair<ImGuiCol, ToolkitColor> table[] = {
            {ImGuiCol_Text, request.resolved_text_color},   {ImGuiCol_Button, request.inactive_fill},
            {ImGuiCol_ButtonHovered, request.hovered_fill}, {ImGuiCol_ButtonActive, request.active_fill},
            {ImGuiCol_FrameBg, request.inactive_fill},      {ImGuiCol_FrameBgHovered, request.hovered_fill},
            {ImGuiCol_FrameBgActive, request.active_fill},  {ImGuiCol_CheckMark, request.selection},
            {ImGuiCol_SliderGrab, request.selection},       {ImGuiCol_SliderGrabActive, request.selection},
        };
        for (const auto& [slot, color] : table) ImGui::PushStyleColor(slot, straight_vec(color));
        colors = static_cast<int>(std::size(table));
    }
    // The toolkit's atlas holds the editor's own faces: the monospace family is
    // its monospace face, a project font stays in the proportional one.
    const bool monospace = request.override_font && request.override_font->family == kMonospaceFamily;
    if (monospace) ImGui::PushFont(text_face(TextFace::Monospace));
    const float scale_before = ImGui::GetCurrentWindow()->FontWindowScale;
    if (request.override_font && ImGui::GetFontSize() > 0) {
        // GetFontSize() already includes the window's scale, so the ratio corrects from the
        // current size: at a scale of 2 and a size of 26, asking for 13 gives 2 * 13 / 26 = 1.
        ImGui::SetWindowFontScale(scale_before * request.override_font->size / ImGui::GetFontSize());
    }
    // Never null: the toolkit reads a null end as "up to the terminating zero".
    const char* text_begin = request.text.empty() ? "" : request.text.data();
    const char* text_end = text_begin + request.text.size();
    // The widget's rectangle is its region: laid out left to right, centred on both axes, the slider
    // stretched so that it and its label fill the width; nothing is drawn outside it.
    const zerel::UiRect& rect = request.rect;
    const float frame = ImGui::GetFrameHeight();
    const float text = ImGui::CalcTextSize(text_begin, text_end, false).x;
    const float beside = text > 0.0f ? ImGui::GetStyle().ItemInnerSpacing.x + text : 0.0f;
    // In a rectangle 200 wide, with a spacing of 4 and a label of 46, the slider gets 150. The
    // floor of 1 matters when the label takes all the room, because SetNextItemWidth() reads zero
    // as the default width and a negative value as an offset from the right edge.
    const float slider_width = std::max(rect.width() - beside, 1.0f);
    const float width = request.kind == 2 ? frame + beside : slider_width + beside;
    ImGui::PushClipRect({rect.left, rect.top}, {rect.right, rect.bottom}, true);
    if (request.kind == 1)
        ImGui::SetCursorScreenPos({rect.left, rect.top});
    else
        ImGui::SetCursorScreenPos(
            {rect.left + (rect.width() - width) * 0.5f, rect.top + (rect.height() - frame) * 0.5f});
    NativeWidgetAnswer answer;
    const ImGuiStyle& style = ImGui::GetStyle();
    if (request.kind == 1) {
        answer.event = ImGui::Button(kHiddenLabel, {rect.width(), rect.height()});
        answer.value = 1.0f;
        const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        const ImVec2 size = ImGui::CalcTextSize(text_begin, text_end, false);
        ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(),
                                   {bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y},
                                   {bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y},
                                   text_begin, text_end, &size, style.ButtonTextAlign, &bb);
    } else if (request.kind == 2) {
        bool checked = request.value != 0;
        answer.event = game_checkbox(text_begin, text_end, checked);
        answer.value = checked ? 1.0f : 0.0f;
    } else {
        float value = request.value;
        ImGui::SetNextItemWidth(slider_width);
        answer.event = ImGui::SliderFloat(kHiddenLabel, &value, request.min, request.max);
        answer.value = value;
        if (text > 0.0f)
            ImGui::RenderText({ImGui::GetItemRectMax().x + style.ItemInnerSpacing.x,
                               ImGui::GetItemRectMin().y + style.FramePadding.y},
                              text_begin, text_end, false);
    }
    // These ask about the last item submitted, so they must come before any other widget; the
    // labels drawn by hand add no item.
    answer.hovered = ImGui::IsItemHovered();
    // Testing the mouse as well leaves out a widget that is active without it, such as a slider
    // being typed into.
    answer.pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    ImGui::PopClipRect();
    ImGui::SetWindowFontScale(scale_before);
    if (monospace) ImGui::PopFont();
    // The count is 0 without a custom style, and then nothing is popped.
    ImGui::PopStyleColor(colors);
    ImGui::EndDisabled();
    ImGui::PopID();
    return answer;
}

Result<TextureId> ImGuiGameUiToolkit::create_texture(const std::string& name, const RgbaImage& image) {
    // A missing callback is an error here, since the caller expects an id; a release or repaint
    // request without one is simply dropped.
    if (!host_.create) return Error("no UI renderer");
    return host_.create(name, image);
}

void ImGuiGameUiToolkit::release_texture(TextureId texture) {
    if (host_.release) host_.release(texture);
}

void ImGuiGameUiToolkit::request_repaint() {
    if (host_.request_repaint) host_.request_repaint();
}

}  // namespace zerel::editor
