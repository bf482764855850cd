// Layout checks over every item the toolkit adds while a recorder is installed: two items of one
// frame with the same identity, a text or number field too narrow for its value or running past its
// window's edge, text drawn with a character the font does not hold (its fallback glyph drawn), and
// a font scale or a style, colour, font, identity or disabled stack still changed when its window
// ends. The toolkit is linked with its ItemAdd, AddText and End calls wrapped (editor/CMakeLists.txt):
// with no recorder installed they only pass through.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zerel::editor {

class UiLayoutRecorder {
public:
    UiLayoutRecorder();
    ~UiLayoutRecorder();
    UiLayoutRecorder(const UiLayoutRecorder&) = delete;
    UiLayoutRecorder& operator=(const UiLayoutRecorder&) = delete;

    // Called before each frame: identities are compared within one frame.
    void begin_frame();
    // Checks only while on: a state is checked once it has settled.
    bool checking = false;
    // Every finding once, as "<kind>: <window>: <what>".
    std::set<std::string> findings;
    // What the checks covered: windows by name, items by window and identity.
    std::set<std::string> windows;
    std::set<std::pair<std::string, ImGuiID>> items;
    // The items of the last frame with their first text: for clicking them and opening every tree node.
    struct Item {
        ImGuiWindow* window = nullptr;
        ImGuiID id = 0;
        ImRect bb;
        std::string label;
    };
    std::vector<Item> frame_items;
    const Item* find(std::string_view label) const {
        for (const Item& item : frame_items)
            if (item.label == label) return &item;
        return nullptr;
    }

    // The hooks (called by the wrapped toolkit functions).
    void item_added(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags flags, bool shown);
    void text_added(const ImFont* font, float size, ImVec2 pos, const char* begin, const char* end);
    void window_ending();

private:
    struct Seen {
        std::string window, label;
    };
    struct Field {
        ImGuiWindow* window = nullptr;
        ImRect frame, clip;
        std::string label;
        bool measured = false;
    };
    void finish_field();
    void add(std::string kind, std::string_view window, std::string what);

    std::unordered_map<ImGuiID, Seen> seen_;
    ImGuiID last_id_ = 0;
    ImGuiWindow* last_window_ = nullptr;
    bool field_open_ = false;
    Field field_;
    ImGuiID clash_ = 0;  // the identity met twice by the last item, waiting for its text
    Seen clash_first_;
    std::string clash_second_;
    std::string last_text_;  // the last text drawn, to name the field after it
};

}  // namespace zerel::editor
