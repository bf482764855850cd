// The code view. The toolkit's multi-line editor does the editing with its
// text drawn transparent; the coloured text, the message-line tint and the
// cursor are drawn at the same places underneath, all in the monospace face.
#include "editor/ui/project/code_view.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/project/highlighter.h"

namespace zerel::editor {

namespace {

// The toolkit blends straight alpha; these colours are given premultiplied.
constexpr ImU32 unpremultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto channel = [a](uint8_t c) { return static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)); };
    return IM_COL32(channel(r), channel(g), channel(b), a);
}

// A faint red behind every line the last build reported on, and the gutter's dim grey.
constexpr ImU32 kTint = unpremultiplied(38, 21, 23, 40);
constexpr ImU32 kGutter = unpremultiplied(94, 99, 111, 179);

// The highlight of the last text seen: a text that does not change is
// tokenised once.
struct HighlightMemo {
    size_t key = 0;
    std::vector<Span> spans;
};

const std::vector<Span>& memo_spans(std::string_view text, HighlightLanguage language) {
    static HighlightMemo memo;
    const size_t key =
        std::hash<std::string_view>()(text) ^ (static_cast<size_t>(language) * 0x9E3779B97F4A7C15ull);
    if (key != memo.key || memo.spans.empty()) {
        memo.key = key;
        memo.spans = tokenize_script(text, language);
    }
    return memo.spans;
}

size_t characters_before(std::string_view text, size_t byte) {
    size_t count = 0;
    for (size_t i = 0; i < byte && i < text.size(); ++i)
        count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return count;
}

size_t byte_of_character(std::string_view text, size_t character) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == character) return i;
    }
    return text.size();
}

}  // namespace

bool script_code_view(std::string& text, CodeViewInput& input, uint64_t& cursor_line) {
    // The gutter, the editor and the coloured text share the monospace face, so
    // that the columns line up; comments take its oblique form, whose glyphs
    // are as wide.
    ImGui::PushFont(text_face(TextFace::Monospace));
    ImFont* font = ImGui::GetFont();
    ImFont* comment_font = text_face(TextFace::MonospaceOblique);
    const float size = ImGui::GetFontSize();
    const ImGuiStyle& style = ImGui::GetStyle();

    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(2.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + style.FramePadding.y);
    ImGui::PushStyleColor(ImGuiCol_Text, kGutter);
    ImGui::TextUnformatted(gutter_text(text).c_str());
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    ImGui::SameLine();

    // Sized to the whole text, so the dock's scroll area does the scrolling.
    float widest = 0.0f;
    size_t lines = 1, line_start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        widest = std::max(
            widest, font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + line_start, text.data() + i).x);
        line_start = i + 1;
        lines += i < text.size();
    }
    const ImVec2 box(std::max(ImGui::GetContentRegionAvail().x, widest + style.FramePadding.x * 2 + 40.0f),
                     lines * size + style.FramePadding.y * 2 + size);
    const ImGuiID id = ImGui::GetID("##script_code");
    input.text_area_id = id;
    // Focus is asked for once: a focus request scrolls the whole editor's top into view a frame later,
    // which would undo the scroll to the jump's line.
    if (input.jump_line && ImGui::GetActiveID() != id) ImGui::SetKeyboardFocusHere();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_NoHorizontalScroll;
    if (!input.editable) flags |= ImGuiInputTextFlags_ReadOnly;
    const bool changed = ImGui::InputTextMultiline("##script_code", &text, box, flags);
    note_item("script code");
    ImGui::PopStyleColor(2);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    const ImVec2 origin(min.x + style.FramePadding.x, min.y + style.FramePadding.y);
    for (uint64_t line : input.message_lines)
        if (line >= 1)
            draw->AddRectFilled(ImVec2(min.x, origin.y + (line - 1) * size),
                                ImVec2(max.x, origin.y + line * size), kTint);

    const ImU32 plain = ImGui::GetColorU32(ImGuiCol_Text);
    float x = origin.x, y = origin.y;
    for (const Span& span : memo_spans(text, input.language)) {
        const std::array<uint8_t, 3> rgb = token_colour(span.token);
        const ImU32 colour = span.token == TokenClass::Plain ? plain : IM_COL32(rgb[0], rgb[1], rgb[2], 255);
        size_t at = span.start;
        while (at < span.end && span.end <= text.size()) {
            size_t feed = text.find('\n', at);
            size_t piece_end = feed == std::string::npos || feed >= span.end ? span.end : feed;
            const char* begin = text.data() + at;
            const char* end = text.data() + piece_end;
            draw->AddText(span.token == TokenClass::Comment ? comment_font : font, size, ImVec2(x, y), colour,
                          begin, end);
            x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x;
            if (piece_end < span.end) {  // a line feed
                x = origin.x;
                y += size;
                ++piece_end;
            }
            at = piece_end;
        }
    }

    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        // The jump waits for the frame after the editor took focus: the focus scrolls the editor's top
        // into view as it arrives.
        if (input.jump_line && ImGui::IsItemActive() && !ImGui::IsItemActivated()) {
            const size_t offset = line_start_offset(text, *input.jump_line);
            const int character = static_cast<int>(characters_before(text, offset));
            state->Stb.cursor = state->Stb.select_start = state->Stb.select_end = character;
            // The line comes into view with a margin. The scroll is set at once: a scroll target set
            // in the frame the view takes the keyboard does not survive the next frame's start.
            constexpr float kMargin = 48.0f;
            ImGuiWindow* scroller = ImGui::GetCurrentWindow();
            const float top =
                origin.y + (std::max<uint64_t>(*input.jump_line, 1) - 1) * size - scroller->Pos.y;
            float scroll = scroller->Scroll.y;
            if (top + size > scroller->Size.y - kMargin) scroll += top + size - (scroller->Size.y - kMargin);
            if (top < kMargin) scroll += top - kMargin;
            scroller->Scroll.y = std::clamp(scroll, 0.0f, scroller->ScrollMax.y);
            cursor_line = *input.jump_line;
            input.jump_line.reset();
        } else if (ImGui::IsItemActive()) {
            const size_t byte = byte_of_character(text, static_cast<size_t>(state->Stb.cursor));
            const size_t start = text.rfind('\n', byte == 0 ? std::string::npos : byte - 1);
            const size_t from = start == std::string::npos || byte == 0 ? 0 : start + 1;
            cursor_line = 1 + static_cast<uint64_t>(std::count(text.begin(), text.begin() + byte, '\n'));
            const float cx =
                origin.x + font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data() + from, text.data() + byte).x;
            const float cy = origin.y + (cursor_line - 1) * size;
            draw->AddLine(ImVec2(cx, cy), ImVec2(cx, cy + size), plain);
        }
    }
    ImGui::PopFont();
    return changed;
}

}  // namespace zerel::editor
