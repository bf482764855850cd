// Create ▸ Generator: one entry per registered op, enabled when the
// selection supplies the op's entity inputs, and the declared project
// generators that are not built yet as greyed-out entries.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/json_value.h"

namespace zerel::editor {

class EditorApp;

// The hover hint of an entry, by op name.
std::string_view generator_entry_hint(std::string_view op);

// The inputs a new node of `op` takes from the selection ("source",
// "surface"), or none when the selection does not supply them. With both
// inputs the primary selection is the surface and the source is the first
// other existing entity that is not a generator node.
std::optional<JsonMap> generator_inputs_from_selection(const EditorApp& app, std::string_view op);

// Creates the node in one undo step at the camera target, then selects it
// and expands its hierarchy row. Nothing happens when the selection does
// not qualify.
void create_generator_from_selection(EditorApp& app, std::string_view op);

// The submenu's entries; call between the toolkit's BeginMenu and EndMenu.
void generator_create_menu(EditorApp& app);

}  // namespace zerel::editor
