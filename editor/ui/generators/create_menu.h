// Create ▸ Generator: one entry per registered op, enabled when the
// selection supplies the op's entity inputs, and the declared project
// generators that are not built yet as greyed-out entries.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/json_value.h"
#include "editor/command/generator_create.h"

namespace zerel::editor {

class EditorApp;

// The hover hint of an entry, by op name.
std::string_view generator_entry_hint(std::string_view op);

// The submenu's entries; call between the toolkit's BeginMenu and EndMenu.
void generator_create_menu(EditorApp& app);

}  // namespace zerel::editor
