// The handlers of the scene table and the generated-mesh clean-up after a save.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct Scene;

Result<JsonValue> scene_new_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_save_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_revert_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_duplicate_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> scene_update_handler(EditorApp& app, Scene& scene, const JsonValue& arguments);
Result<JsonValue> history_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> project_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> project_new_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> set_start_scene_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> editor_close_handler(EditorApp& app, const JsonValue& arguments);

// The clean-up after a save: meshes referenced by the open scene, its undo
// and redo steps or any other scene of the project stay.
void clean_generated_meshes(EditorApp& app);

}  // namespace zerel
