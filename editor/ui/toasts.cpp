// Toast expiry, layout and dismissal.
#include "editor/ui/toasts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "editor/ui/glyphs.h"
#include "editor/ui/shell/status_bar.h"

namespace zerel::editor {

namespace {

const ToastStyle kStyles[] = {
    {"ℹ", 166, 139, 250},
    {"✔", 113, 218, 171},
    {"✖", 242, 134, 145},
};

// Nearest multiple of 1/32, halves away from zero.
float snap_32(float value) { return std::round(value * 32.0f) / 32.0f; }

// One toast: a frame of the fixed toast width at the right edge of the area's
// layout (window fill, 1-point border in the kind's colour, radius 8), its
// content inside the window padding, as tall as that content. The frame is
// drawn after the content is laid out, on a channel beneath it.
ImRect toast_frame(const Toast& toast) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ToastStyle& kind = toast_style(toast.kind);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // The area sizes itself to its widest frame, so before it has, the layout may be narrower.
    const float right = snap_32(cursor.x + std::max(ImGui::GetContentRegionAvail().x, kToastWidth));
    const ImVec2 origin(right - kToastWidth, cursor.y);
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + style.WindowPadding.x, origin.y + style.WindowPadding.y));
    toast_content(toast, kToastWidth - 2.0f * style.WindowPadding.x);
    const ImRect frame(origin, ImVec2(right, ImGui::GetItemRectMax().y + style.WindowPadding.y));
    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_WindowBg), 8.0f);
    draw->AddRect(frame.Min, frame.Max, IM_COL32(kind.r, kind.g, kind.b, 255), 8.0f, 0, 1.0f);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(origin);
    ImGui::ItemSize(frame);
    ImGui::ItemAdd(frame, ImGui::GetID("toast"));
    return frame;
}

}  // namespace

const ToastStyle& toast_style(ToastKind kind) { return kStyles[static_cast<size_t>(kind) % 3]; }

void toast_content(const Toast& toast, float width) {
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    toast_row(toast);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

void show_toasts(std::deque<Toast>& toasts, MonotonicInstant now) {
    expire_toasts(toasts, now);
    if (toasts.empty()) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImVec2 corner(viewport->WorkPos.x + viewport->WorkSize.x - 16.0f,
                  viewport->WorkPos.y + viewport->WorkSize.y - 40.0f);
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.0f);
    constexpr ImGuiWindowFlags kArea = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    std::optional<size_t> dismissed;
    // The area itself is invisible: no border, and the frames reach its corner.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    const bool open = ImGui::Begin("##toasts", nullptr, kArea);
    ImGui::PopStyleVar(2);
    if (open) {
        for (size_t i = 0; i < toasts.size(); ++i) {
            const Toast& toast = toasts[i];
            ImGui::PushID(static_cast<int>(i));
            const ImRect frame = toast_frame(toast);
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
                // A cut message reads whole here, its way out included.
                if (toast.full.empty()) {
                    ImGui::SetTooltip("%s", display_text("Click to dismiss · full text in Console").c_str());
                } else {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(kToastWidth * 1.5f);
                    ImGui::TextUnformatted(display_text(toast.full).c_str());
                    ImGui::TextDisabled("%s", "Click to dismiss");
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
            }
            // A click: pressed and released over this toast.
            const ImGuiIO& io = ImGui::GetIO();
            if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && frame.Contains(io.MouseClickedPos[0]) &&
                frame.Contains(io.MousePos))
                dismissed = i;
            ImGui::PopID();
        }
    }
    ImGui::End();
    if (dismissed) toasts.erase(toasts.begin() + static_cast<std::ptrdiff_t>(*dismissed));
}

}  // namespace zerel::editor
