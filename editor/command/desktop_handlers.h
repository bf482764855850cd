// The handlers of the desktop table.
#pragma once

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

Result<JsonValue> window_show_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> gizmo_tool_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> create_placement_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> view_frame_all_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_backend_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_save_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> ide_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> docs_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> file_reveal_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> mcp_access_handler(EditorApp& app, const JsonValue& arguments);

}  // namespace zerel
