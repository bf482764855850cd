// Creating a generator node from the selection, as Create ▸ Generator and the
// object menus do.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/json_value.h"

namespace zerel::editor {

class EditorApp;

// The inputs a new node of `op` takes from the selection ("source",
// "surface"), or none when the selection does not supply them. With both
// inputs the primary selection is the surface and the source is the first
// other existing entity that is not a generator node.
std::optional<JsonMap> generator_inputs_from_selection(const EditorApp& app, std::string_view op);

// Creates the node in one undo step at the camera target, then selects it
// and expands its hierarchy row. Nothing happens when the selection does
// not qualify.
void create_generator_from_selection(EditorApp& app, std::string_view op);

}  // namespace zerel::editor
