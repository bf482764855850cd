// The editor shell's colours and the few drawing helpers its bars, menus
// and windows share.
#pragma once

#include <imgui.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/json_value.h"
#include "editor/command/json_object.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"

namespace zerel::editor {

class EditorApp;

inline constexpr ImU32 kShellGrey = IM_COL32(134, 141, 159, 255);
inline constexpr ImU32 kShellGreen = IM_COL32(113, 218, 171, 255);
inline constexpr ImU32 kShellViolet = IM_COL32(166, 139, 250, 255);
inline constexpr ImU32 kShellRed = IM_COL32(242, 134, 145, 255);

// A label of `text` at `size` points in `colour`, as one item.
void shell_label(std::string_view text, float size, ImU32 colour, TextFace face = TextFace::Regular);
// The largest text size from `largest` down to `smallest` points at which `text` fits in `room`
// points; `smallest` when none does.
float fitting_text_size(std::string_view text, float room, float largest, float smallest);
// A tooltip while the last item is hovered (also when it is disabled).
void item_tooltip(std::string_view text, bool when_disabled = false);
// A button that opens a popup menu below it; true while the menu is open
// (the caller draws the content and then calls ImGui::EndPopup()).
bool begin_menu_button(const char* label);
// A row inside an open menu that opens a nested menu; a disabled row does not open and shows
// `disabled_hint` while hovered. True while the nested menu is open (the caller draws its content
// and then calls ImGui::EndMenu()).
bool begin_submenu(const char* label, bool enabled, std::string_view disabled_hint = {});

// Runs a command by name the way every shell control does; failures are
// reported by the runner, the answer is dropped.
void run_shell_command(EditorApp& app, std::string_view name, JsonValue arguments);

}  // namespace zerel::editor
