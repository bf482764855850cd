// Where the next button of a row goes: this line or the next.
#include "editor/ui/row_flow.h"

#include <imgui.h>

namespace zerel::editor {

void same_line_if_fits(const char* next_label) {
    const float width =
        ImGui::CalcTextSize(next_label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    same_line_if_room(width, ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
}

void same_line_if_room(float width, float right) {
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

}  // namespace zerel::editor
