// Menu closing and item notes.
#include "editor/ui/menu_support.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace zerel::editor {

namespace {
// Null means no listener: note_item then does nothing, so drawing code may report its controls
// unconditionally.
ItemNoter item_noter = nullptr;  // UI thread only
}  // namespace

void close_whole_menu() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Level 0 is the outermost popup, so everything above it closes too. ImGui asserts that the
    // level lies inside the stack, hence the size check first.
    if (g.OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

bool begin_popup_below_item(const char* id) {
    if (!ImGui::IsPopupOpen(id)) return false;
    // The rectangle is that of the last item submitted, so nothing may be drawn between the button
    // and this call.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y),
                            ImGuiCond_Appearing);
    return ImGui::BeginPopup(id);
}

ImVec2 scroll_list_size(const std::vector<std::string>& labels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0.0f;
    for (const std::string& label : labels) widest = std::max(widest, ImGui::CalcTextSize(label.c_str()).x);
    // A menu row also holds a check-mark column and spacing on both sides.
    const float row = widest + ImGui::GetFontSize() * 1.2f + style.ItemSpacing.x * 2.0f;
    // With rows of 20 points, 10 labels give 200 points, while 30 labels give 600, are cut to 320
    // and scroll.
    const float rows = ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(labels.size());
    return ImVec2(row + style.ScrollbarSize, std::min(320.0f, rows));
}

std::optional<size_t> scroll_list(const char* id, const std::vector<std::string>& labels,
                                  const std::vector<std::string>& tooltips) {
    std::optional<size_t> chosen;
    ImGui::BeginChild(id, scroll_list_size(labels), false);
    for (size_t i = 0; i < labels.size(); ++i) {
        // The row index goes into the ID, so two rows with equal labels stay separate items.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::MenuItem(labels[i].c_str())) chosen = i;
        if (i < tooltips.size() && !tooltips[i].empty() && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tooltips[i].c_str());
        note_item(labels[i]);
        ImGui::PopID();
    }
    // ImGui wants EndChild whatever BeginChild returned, so that result is not tested.
    ImGui::EndChild();
    return chosen;
}

void set_item_noter(ItemNoter noter) { item_noter = noter; }

void note_item(std::string_view label) {
    if (item_noter) item_noter(label);
}

}  // namespace zerel::editor
