// Handlers, menu functions and schemas that the command tables name and that
// are written outside the table files.
#pragma once

#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct Scene;
struct CommandAction;

JsonValue game_input_schema();
JsonValue ui_input_schema();

// object.create, object.update and object.batch: one batch on the working copy.
Result<JsonValue> object_edit_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> prefab_instantiate_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);

// The Arrange entries of Edit ▸ Arrange.
void arrange_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);

// Read-only answers.
Result<JsonValue> get_status_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> render_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> selection_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> camera_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_get_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> generator_get_handler(EditorApp& app, const JsonValue& arguments);

}  // namespace zerel
