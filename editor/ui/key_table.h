// The key names of the editor: the 104 gameplay keys with their indices, the
// physical key codes of the window (W3C UI Events code values) and the names
// that synthetic UI input and shortcuts use. One table holds all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gameplay/game_keys.h"

namespace zerel::editor {

inline constexpr size_t kGameplayKeyCount = kKeyCount;

// The gameplay key names in index order.
std::string_view gameplay_key_name(size_t index);
std::optional<size_t> key_index_by_name(std::string_view name);
// The gameplay key of a W3C code value ("KeyW", "ArrowUp", "ControlLeft", …);
// none for keys without a gameplay name ("IntlBackslash", "F13", …).
std::optional<size_t> gameplay_key_for_code(std::string_view code);

// A physical key of the UI, numbered as the window's scancodes.
using UiKey = uint16_t;
// The UI key of a name: the letters in either case, digits, "F1".."F12",
// "Escape", "Enter", "Tab", "Delete", "ArrowUp" and the other keys of the
// gameplay table, under their W3C code or gameplay name. None when unknown.
std::optional<UiKey> ui_key_by_name(std::string_view name);
// The W3C code of a UI key; empty for keys outside the table.
std::string_view ui_key_code(UiKey key);

}  // namespace zerel::editor
