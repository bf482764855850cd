// The UI test harness: a toolkit context with no window (font atlas built,
// display size set), frames begun and ended without drawing, driven by the
// same synthetic-input layer as "ui.input", and lookups of widgets by label.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/ui/glyphs.h"
#include "editor/ui/synthetic_input.h"

namespace zerel::editor {

class UiHarness {
public:
    UiHarness(float width = 1500.0f, float height = 940.0f) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        configure_ui_keys(io);
        load_editor_fonts(io);
    }
    ~UiHarness() { ImGui::DestroyContext(context_); }
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame: the next queued pass is injected, then `body` lays the UI out.
    // Returns whether a pass was played.
    bool frame(const std::function<void(FrameInput&)>& body) {
        FrameInput input;
        bool played = inject_input_pass(queue, input, [this] { ++repaints; });
        injected = played;
        apply_frame_input(ImGui::GetIO(), input);
        ImGui::NewFrame();
        body(input);
        ImGui::EndFrame();
        record_widgets();
        ++frames;
        return played;
    }

    // Queues a "ui.input" call given as JSON text; the answer lands in `answers`.
    Status send(const std::string& arguments_json);
    // Runs frames until the queue is empty and every call is answered.
    int run_until_answered(const std::function<void(FrameInput&)>& body, int limit = 5000) {
        int count = 0;
        while ((!queue.passes.empty() || !queue.pending.empty()) && count < limit) {
            frame(body);
            ++count;
        }
        return count;
    }

    // The rectangle of the last widget drawn with this label (the text before "##").
    std::optional<ImRect> find(const std::string& label) const {
        for (const auto& [name, rect] : widgets_)
            if (name == label) return rect;
        return std::nullopt;
    }
    // Call inside a frame body after drawing a widget to make it findable.
    void note(const std::string& label) {
        noted_.push_back({label, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())});
    }
    // The centre of a noted widget, as "click" coordinates.
    std::string centre_of(const std::string& label) const {
        std::optional<ImRect> rect = find(label);
        if (!rect) return "[0,0]";
        ImVec2 c = rect->GetCenter();
        return "[" + std::to_string(c.x) + "," + std::to_string(c.y) + "]";
    }

    UiInputQueue queue;
    std::vector<Result<JsonValue>> answers;
    std::vector<int> answered_at;  // frame number of each answer
    int frames = 0;
    int repaints = 0;
    bool injected = false;  // the current frame plays a queued pass

private:
    void record_widgets() {
        widgets_ = std::move(noted_);
        noted_.clear();
    }

    ImGuiContext* context_ = nullptr;
    std::vector<std::pair<std::string, ImRect>> widgets_, noted_;
};

// Whether some window of the last frame drew `c` in `font`: a vertex holds the
// texture corner of that face's glyph.
inline bool drawn_in(const ImFont* font, ImWchar c) {
    const ImFontGlyph* glyph = font ? font->FindGlyphNoFallback(c) : nullptr;
    if (!glyph) return false;
    for (const ImGuiWindow* window : GImGui->Windows)
        for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
            if (vertex.uv.x == glyph->U0 && vertex.uv.y == glyph->V0) return true;
    return false;
}

// The colours of the text that the last frame drew inside `rect`: every glyph
// vertex there (one not on the atlas's white pixel), from every window.
inline std::vector<ImU32> text_colours_in(const ImRect& rect) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::vector<ImU32> colours;
    for (const ImGuiWindow* window : GImGui->Windows)
        for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
            if ((vertex.uv.x != white.x || vertex.uv.y != white.y) && rect.Contains(vertex.pos))
                colours.push_back(vertex.col);
    return colours;
}

}  // namespace zerel::editor
