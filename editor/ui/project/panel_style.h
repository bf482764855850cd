// The project panel's colours, as the toolkit takes them, and its small text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace zerel::editor {

inline const ImVec4 kAccentColour(166 / 255.0f, 139 / 255.0f, 250 / 255.0f, 1.0f);
inline const ImVec4 kNameColour(222 / 255.0f, 225 / 255.0f, 235 / 255.0f, 1.0f);
inline const ImVec4 kMutedColour(134 / 255.0f, 141 / 255.0f, 159 / 255.0f, 1.0f);
inline const ImVec4 kErrorColour(242 / 255.0f, 134 / 255.0f, 145 / 255.0f, 1.0f);

// The panel's small text size (11 points; the hidden-folders note takes 10)
// for what the current window draws while this lives. The scale goes back
// onto the window it was set on, also when another window is current by then.
class SmallText {
public:
    explicit SmallText(float points = 11.0f)
        : window_(ImGui::GetCurrentWindow()), before_(window_->FontWindowScale) {
        const float unscaled = ImGui::GetFontSize() / before_;
        if (unscaled > 0.0f) ImGui::SetWindowFontScale(points / unscaled);
    }
    ~SmallText() {
        window_->FontWindowScale = before_;
        if (ImGui::GetCurrentWindow() == window_) ImGui::SetWindowFontScale(before_);
    }
    SmallText(const SmallText&) = delete;
    SmallText& operator=(const SmallText&) = delete;

private:
    ImGuiWindow* window_;
    float before_;
};

}  // namespace zerel::editor
