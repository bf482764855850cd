// The check of a floating window's kept place against the display.
#include "editor/ui/window_places.h"

#include <imgui_internal.h>

namespace zerel::editor {

ImGuiCond default_place_condition(const char* title) {
    // Once the window exists this run, its place is the one the user gave it.
    if (ImGui::FindWindowByName(title)) return ImGuiCond_FirstUseEver;
    const ImGuiWindowSettings* kept = ImGui::FindWindowSettings(ImHashStr(title));
    if (!kept) return ImGuiCond_FirstUseEver;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 min = viewport->WorkPos;
    const ImVec2 max(min.x + viewport->WorkSize.x, min.y + viewport->WorkSize.y);
    const bool shown = kept->Size.x > 0 && kept->Size.y > 0 && kept->Pos.x >= min.x && kept->Pos.y >= min.y &&
                       kept->Pos.x + kept->Size.x <= max.x && kept->Pos.y + kept->Size.y <= max.y;
    if (shown) return ImGuiCond_FirstUseEver;
    ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
    return ImGuiCond_Always;
}

}  // namespace zerel::editor
