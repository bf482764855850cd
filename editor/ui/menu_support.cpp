// Menu closing and item notes.
#include "editor/ui/menu_support.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace zerel::editor {

namespace {
ItemNoter item_noter = nullptr;  // UI thread only
}  // namespace

void close_whole_menu() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

bool begin_popup_below_item(const char* id) {
    if (!ImGui::IsPopupOpen(id)) return false;
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y),
                            ImGuiCond_Appearing);
    return ImGui::BeginPopup(id);
}

void set_item_noter(ItemNoter noter) { item_noter = noter; }

void note_item(std::string_view label) {
    if (item_noter) item_noter(label);
}

}  // namespace zerel::editor
