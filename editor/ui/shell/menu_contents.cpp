// The light kinds and the player-spawn heading.
#include "editor/ui/shell/menu_contents.h"

#include <imgui.h>

#include <string>

#include "editor/edit/entity_kinds.h"
#include "editor/ui/shell/shell_style.h"

namespace zerel::editor {

// The loop value is both what entity_kind_name turns into the label and what a click stores, so
// the bounds must follow the numbering of the kinds. Without a click, chosen_kind keeps what the
// caller put there.
void create_kind_menu(std::optional<uint8_t>& chosen_kind) {
    for (uint8_t kind = 3; kind <= 6; ++kind) {
        const std::string name(entity_kind_name(kind));
        if (ImGui::MenuItem(name.c_str())) chosen_kind = kind;
        note_item(name);
    }
}

void player_spawn_header() {
    shell_label("⚑", 24.0f, kShellGreen);
    ImGui::SameLine();
    ImGui::PushFont(text_face(TextFace::Bold));
    ImGui::TextUnformatted("Player spawn");
    ImGui::PopFont();
}

}  // namespace zerel::editor
