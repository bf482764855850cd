// Small menu contents that belong to no other panel: the light kinds of the
// Create menu and the inspector's heading for the player spawn.
#pragma once

#include <cstdint>
#include <optional>

namespace zerel::editor {

// Buttons for the kinds 3 to 6 (the lights); a click writes its kind.
void create_kind_menu(std::optional<uint8_t>& chosen_kind);
// The inspector's heading for the player spawn: "⚑" in green, then "Player spawn" in bold.
void player_spawn_header();

}  // namespace zerel::editor
