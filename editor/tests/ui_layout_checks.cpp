// The layout recorder and the wrapped toolkit functions it hooks (linked with --wrap).
#include "editor/tests/ui_layout_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace zerel::editor {

namespace {

// Watches the toolkit's item, text and window-end calls and turns layout faults into a set of
// findings. The wrappers at the end of the file reach the installed recorder through this pointer,
// which is null when there is none. An item is announced first and its text is drawn afterwards,
// so the recorder remembers the last item and the open field and matches later text to them. The
// window-end hook compares stack sizes with those saved at the window's start. State for matching
// is reset by begin_frame, whereas findings and coverage add up over frames.
UiLayoutRecorder* g_recorder = nullptr;

std::string window_name(const ImGuiWindow* window) { return window ? window->Name : "(no window)"; }

}  // namespace

// Construction installs the recorder and destruction removes it, so one recorder is meant to live
// at a time, and the wrappers stop recording once it is gone.
UiLayoutRecorder::UiLayoutRecorder() { g_recorder = this; }
UiLayoutRecorder::~UiLayoutRecorder() { g_recorder = nullptr; }

// Findings form a set, so a fault repeated with the same wording in every frame is kept once.
void UiLayoutRecorder::add(std::string kind, std::string_view window, std::string what) {
    if (checking) findings.insert(kind + ": " + std::string(window) + ": " + what);
}

// Identities legitimately return in every frame, so what was seen must be dropped here or each
// item would clash with itself. Clearing the last item also keeps the new frame's first text from
// being credited to an old one.
void UiLayoutRecorder::begin_frame() {
    finish_field();
    seen_.clear();
    frame_items.clear();
    last_id_ = 0;
    last_window_ = nullptr;
    clash_ = 0;
}

void UiLayoutRecorder::finish_field() { field_open_ = false; }

// Any new item closes the field before it, so text drawn later is not measured against the wrong
// frame.
void UiLayoutRecorder::item_added(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags,
                                  bool shown) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    finish_field();
    last_window_ = window;
    last_id_ = id;
    // Items without an identity cannot clash or be looked up, but they have already replaced the
    // last item, so their text is not taken for the label of the item before them.
    if (id == 0) return;
    frame_items.push_back({window, id, bb, ""});
    const std::string name = window_name(window);
    if (checking) {
        windows.insert(name);
        items.insert({name, id});
    }
    auto [found, fresh] = seen_.try_emplace(id, Seen{name, ""});
    if (!fresh) {
        // The second item's label comes with its text, drawn after this call.
        clash_ = id;
        // A copy of the first item's entry, with whatever label it had gained by now. The emptied
        // second label marks the clash as still waiting for its text.
        clash_first_ = found->second;
        clash_second_.clear();
    }
    // Only items that accept typed input count as fields. The navigation box is their frame
    // without the label beside it, which is the part that must fit.
    if (!(flags & ImGuiItemFlags_Inputable) || !nav_bb) return;
    const ImRect frame = *nav_bb;
    // What can be seen is limited by both the window's clip and the display.
    ImRect clip = window->ClipRect;
    clip.ClipWithFull(ImRect(ImVec2(0, 0), g.IO.DisplaySize));
    if (frame.Max.y < clip.Min.y || frame.Min.y > clip.Max.y) return;  // scrolled out of sight
    field_open_ = true;
    field_ = Field{window, frame, clip, "", false};
    // Negative when the frame lies wholly beside the clip, hence the clamping in the message. A
    // frame at x 200 to 320 in a clip ending at 300 shows 100 of its 120 points and is reported as
    // past the edge. A field inside the edge is too narrow below two font sizes, for example under
    // 26 points with a 13 point font.
    const float visible = std::min(frame.Max.x, clip.Max.x) - std::max(frame.Min.x, clip.Min.x);
    if (frame.Max.x > clip.Max.x + 1.0f)
        add("field past the window's edge", name,
            fmt::format("a field after \"{}\" at x {:.0f}..{:.0f} shows {:.0f} of its {:.0f} points",
                        last_text_, frame.Min.x, frame.Max.x, std::max(visible, 0.0f), frame.GetWidth()));
    else if (visible < 2.0f * g.FontSize)
        add("field too narrow", name,
            fmt::format("a field after \"{}\" at ({:.0f}, {:.0f}) is {:.0f} points wide", last_text_,
                        frame.Min.x, frame.Min.y, visible));
    (void)shown;
}

// Runs for each visible text drawn, checks its characters, then credits it to the last item if
// that item is in the same window, and lastly measures it if it is the value of the open field.
void UiLayoutRecorder::text_added(const ImFont* font, float size, ImVec2 pos, const char* begin,
                                  const char* end) {
    ImGuiContext& g = *GImGui;
    if (!end) end = begin + std::strlen(begin);
    if (!font) font = g.DrawListSharedData.Font;
    // Empty text returns before any state changes, so it cannot use up the label or clash still
    // waiting for text.
    if (!font || begin == end) return;
    if (size <= 0.0f) size = g.DrawListSharedData.FontSize;
    const std::string text(begin, end);
    last_text_ = text;
    ImGuiWindow* window = g.CurrentWindow;
    const std::string name = window_name(window);
    for (const char* s = begin; s < end;) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, s, end);
        // Steps at least one byte, so the loop ends even if decoding reports no length.
        s += length > 0 ? length : 1;
        if (c == '\n' || c == '\r') continue;
        // A character beyond the toolkit's 16 bits arrives as U+FFFD, the fallback glyph itself.
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        // A null glyph means the font lacks the character; the second test catches text that
        // already holds the fallback character itself.
        if (!glyph || glyph == font->FallbackGlyph)
            add("missing glyph", name, fmt::format("U+{:04X} in \"{}\"", c, text));
    }
    // The text must follow the clashing item directly, with no other item between. Filling the
    // second label makes this true once per clash, so further texts of the same item do not report
    // it again.
    if (window == last_window_ && clash_ != 0 && clash_ == last_id_ && clash_second_.empty()) {
        clash_second_ = text;
        add("id clash", name,
            fmt::format("\"{}\" and \"{}\" share one identity", clash_first_.label, clash_second_));
    }
    // Only the first text becomes the label, both for clash messages and for the frame's item list
    // that find searches.
    if (window == last_window_ && last_id_ != 0) {
        auto found = seen_.find(last_id_);
        if (found != seen_.end() && found->second.label.empty()) found->second.label = text;
        if (!frame_items.empty() && frame_items.back().id == last_id_ && frame_items.back().label.empty())
            frame_items.back().label = text;
    }
    if (!field_open_ || window != field_.window || field_.measured) return;
    const ImRect& frame = field_.frame;
    // Skips text starting outside the frame, such as the label to its right, with one point of
    // slack at the left and top.
    if (pos.y < frame.Min.y - 1.0f || pos.y > frame.Max.y || pos.x < frame.Min.x - 1.0f ||
        pos.x >= frame.Max.x)
        return;
    // Set before the width is judged, so only the first text inside the frame is taken as the
    // value.
    field_.measured = true;
    const float visible = std::min(frame.Max.x, field_.clip.Max.x) - std::max(frame.Min.x, field_.clip.Min.x);
    // Measured on one line without wrapping, at the size it is drawn. With 100 points visible, a
    // value of 100.4 passes and one of 101 is reported.
    const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
    // A path longer than its field scrolls in it, as any text field's long text does.
    if (width > visible + 0.5f && text.find('/') == std::string::npos)
        add("value wider than its field", name,
            fmt::format("\"{}\" needs {:.0f} points, the field shows {:.0f}", text, width,
                        std::max(visible, 0.0f)));
}

// Has to run before the toolkit's own end call, which pops the window and with it the sizes saved
// at its start.
void UiLayoutRecorder::window_ending() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    if (!window) return;
    finish_field();
    const std::string name = window_name(window);
    if (g.CurrentWindowStack.empty()) return;
    const ImGuiStackSizes& begun = g.CurrentWindowStack.back().StackSizesOnBegin;
    struct Stack {
        const char* what;
        int now, begun;
    };
    const Stack stacks[] = {
        {"identity", window->IDStack.Size, begun.SizeOfIDStack},
        {"colour", g.ColorStack.Size, begun.SizeOfColorStack},
        {"style", g.StyleVarStack.Size, begun.SizeOfStyleVarStack},
        {"font", g.FontStack.Size, begun.SizeOfFontStack},
        {"group", g.GroupStack.Size, begun.SizeOfGroupStack},
        {"item flag", g.ItemFlagsStack.Size, begun.SizeOfItemFlagsStack},
        {"disabled", g.DisabledStackSize, begun.SizeOfDisabledStack},
    };
    // Only growth counts: a style stack of 3 entries that began at 2 is reported, one that ends at
    // 1 is not.
    for (const Stack& stack : stacks)
        // A change made for the window's Begin and undone inside it is the toolkit's own pattern.
        if (stack.now > stack.begun)
            add("scope left open", name,
                fmt::format("the {} stack holds {} entries at the window's end, {} at its start", stack.what,
                            stack.now, stack.begun));
    // A window reaching past the display hides what it holds there (its own scrolling cannot reach it).
    if (!(window->Flags & ImGuiWindowFlags_ChildWindow) && !window->Hidden) {
        // Child windows are left out, since their parent clips and scrolls them, and so are hidden
        // ones. Only the right and bottom edges are compared: on a display 1280 wide, a right edge
        // at 1281 passes and one at 1282 is reported.
        const ImRect display(ImVec2(0, 0), g.IO.DisplaySize);
        const ImRect rect = window->Rect();
        if (rect.Max.x > display.Max.x + 1.0f || rect.Max.y > display.Max.y + 1.0f)
            add("window past the display", name,
                fmt::format("{:.0f}..{:.0f} × {:.0f}..{:.0f} on a {:.0f} × {:.0f} display", rect.Min.x,
                            rect.Max.x, rect.Min.y, rect.Max.y, display.Max.x, display.Max.y));
    }
    // The font scale is a plain value on the window and not a stack, so it is compared with 1 and
    // not with a size at the start.
    if (window->FontWindowScale != 1.0f)
        add("scope left open", name,
            fmt::format("the font scale {:.2f} outlives the window", window->FontWindowScale));
}

}  // namespace zerel::editor

using zerel::editor::g_recorder;

// The toolkit's own functions, wrapped at link time; each passes through when no recorder is installed.
extern "C" {
// With --wrap the linker sends calls of a symbol to its __wrap_ name and resolves __real_ to the
// toolkit's function. C linkage keeps these names exactly as written; the rest of each name
// encodes the parameter types, so it has to change whenever the toolkit's signature does.
bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                              ImGuiItemFlags flags);
bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                              ImGuiItemFlags flags) {
    // The toolkit handles the item first, and its result is returned unchanged, so recording does
    // not alter what is drawn.
    const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
    if (g_recorder) g_recorder->item_added(bb, id, nav_bb, flags, shown);
    return shown;
}

void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                         float size, const ImVec2& pos,
                                                                         ImU32 colour, const char* begin,
                                                                         const char* end, float wrap_width,
                                                                         const ImVec4* clip);
void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                         float size, const ImVec2& pos,
                                                                         ImU32 colour, const char* begin,
                                                                         const char* end, float wrap_width,
                                                                         const ImVec4* clip) {
    // Text with zero alpha cannot be seen, so it is neither checked nor used as a label.
    if (g_recorder && (colour & IM_COL32_A_MASK) != 0) g_recorder->text_added(font, size, pos, begin, end);
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(list, font, size, pos, colour, begin,
                                                                        end, wrap_width, clip);
}

void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& pos, ImU32 colour,
                                                     const char* begin, const char* end);
void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& pos, ImU32 colour,
                                                     const char* begin, const char* end) {
    // This overload has no font or size; null and zero make text_added take the toolkit's current
    // ones.
    if (g_recorder && (colour & IM_COL32_A_MASK) != 0) g_recorder->text_added(nullptr, 0.0f, pos, begin, end);
    __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(list, pos, colour, begin, end);
}

// Defines one wrapper for an end function without parameters or result; the recorder is told
// first, while the window is still current.
#define ZEREL_WRAPPED_END(mangled)                   \
    void __real_##mangled();                         \
    void __wrap_##mangled() {                        \
        if (g_recorder) g_recorder->window_ending(); \
        __real_##mangled();                          \
    }
// Each kind of scope with its own end function gets a wrapper, so children, tooltips and popups
// are checked as well as plain windows.
ZEREL_WRAPPED_END(_ZN5ImGui3EndEv)
ZEREL_WRAPPED_END(_ZN5ImGui8EndChildEv)
ZEREL_WRAPPED_END(_ZN5ImGui13EndChildFrameEv)
ZEREL_WRAPPED_END(_ZN5ImGui10EndTooltipEv)
ZEREL_WRAPPED_END(_ZN5ImGui8EndPopupEv)
}
