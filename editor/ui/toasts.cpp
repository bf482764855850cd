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

}  // namespace

const ToastStyle& toast_style(ToastKind kind) { return kStyles[static_cast<size_t>(kind) % 3]; }

Span toast_span(float left, float right, int alignment) {
    float min = left;
    if (alignment == 0) min = (left + right) / 2.0f - kToastWidth / 2.0f;
    if (alignment > 0) min = right - kToastWidth;
    return {snap_32(min), snap_32(min + kToastWidth)};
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
    if (ImGui::Begin("##toasts", nullptr, kArea)) {
        const ImGuiStyle& style = ImGui::GetStyle();
        for (size_t i = 0; i < toasts.size(); ++i) {
            const Toast& toast = toasts[i];
            const ToastStyle& kind = toast_style(toast.kind);
            ImU32 accent = IM_COL32(kind.r, kind.g, kind.b, 255);
            ImGui::PushID(static_cast<int>(i));
            ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
            ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.WindowPadding);
            ImGui::PushStyleColor(ImGuiCol_Border, accent);
            ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_WindowBg]);
            ImGui::BeginChild("toast", ImVec2(kToastWidth, 0.0f), true,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar);
            // The icon, then the message wrapping within the 380 points.
            ImGui::PushTextWrapPos(kToastWidth - style.WindowPadding.x);
            toast_row(toast);
            ImGui::PopTextWrapPos();
            ImGui::EndChild();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
                ImGui::SetTooltip("%s", display_text("Click to dismiss · full text in Console").c_str());
            // A click: pressed and released over this toast.
            ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            const ImGuiIO& io = ImGui::GetIO();
            if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && frame.Contains(io.MouseClickedPos[0]) &&
                frame.Contains(io.MousePos))
                dismissed = i;
            ImGui::PopStyleColor(2);
            ImGui::PopStyleVar(3);
            ImGui::PopID();
        }
    }
    ImGui::End();
    if (dismissed) toasts.erase(toasts.begin() + static_cast<std::ptrdiff_t>(*dismissed));
}

}  // namespace zerel::editor
