// The light kinds and the player-spawn heading.
#include "editor/ui/shell/menu_contents.h"

#include <imgui.h>

#include "editor/ui/shell/shell_style.h"

namespace zerel::editor {

namespace {

constexpr const char* kKindNames[] = {"Cube",        "Sphere",        "Empty",
                                      "Point light", "Spot light",    "Rect light",
                                      "Disc light",  "Audio emitter", "Effect"};

}  // namespace

const char* entity_kind_name(uint8_t kind) { return kind < 9 ? kKindNames[kind] : ""; }

void create_kind_menu(std::optional<uint8_t>& chosen_kind) {
    for (uint8_t kind = 3; kind <= 6; ++kind) {
        if (ImGui::Button(kKindNames[kind])) chosen_kind = kind;
        note_item(kKindNames[kind]);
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
