// Toast expiry, layout and dismissal.
#include "editor/ui/toasts.h"

#include <imgui.h>
#include <imgui_internal.h>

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

// One toast: its content inside the window padding, over a frame as wide and
// as tall as that content (window fill, 1-point border in the kind's colour,
// radius 8). The frame is drawn after the content is laid out, on a channel
// beneath it.
ImRect toast_frame(const Toast& toast) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ToastStyle& kind = toast_style(toast.kind);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + style.WindowPadding.x, origin.y + style.WindowPadding.y));
    toast_content(toast);
    const ImRect frame(origin, ImVec2(ImGui::GetItemRectMax().x + style.WindowPadding.x,
                                      ImGui::GetItemRectMax().y + style.WindowPadding.y));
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

Span toast_span(float left, float right, int alignment) {
    float min = left;
    if (alignment == 0) min = (left + right) / 2.0f - kToastWidth / 2.0f;
    if (alignment > 0) min = right - kToastWidth;
    return {snap_32(min), snap_32(min + kToastWidth)};
}

void toast_content(const Toast& toast) {
    // The toast area lays its content out from the left, so the cap starts at the content's left edge.
    const float left = ImGui::GetCursorScreenPos().x;
    const Span span = toast_span(left, left + ImGui::GetContentRegionAvail().x, -1);
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (span.max - left));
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
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
                ImGui::SetTooltip("%s", display_text("Click to dismiss · full text in Console").c_str());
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
