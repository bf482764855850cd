// The handlers of the project table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/project_manifest.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct Scene;

Result<JsonValue> asset_import_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> asset_delete_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> asset_move_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> asset_new_folder_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> project_write_file_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_create_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_build_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_reload_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> generator_new_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> export_handler(EditorApp& app, const JsonValue& arguments);

// The ids of the scene's entities that use the asset (or a file below the
// folder), 0 first when the scene settings do.
std::vector<uint32_t> referencing_ids(const Scene& scene, const std::string& path, bool folder);
// Why the file may not go now (the open scene, the start scene, a script
// with unsaved edits); none when it may.
std::optional<std::string> removal_blocker(const EditorApp& app, const std::string& path,
                                           const std::filesystem::path& resolved);

}  // namespace zerel
