// Running a command of the table by name: the argument check against its
// published schema, the rules of its class, and for scene edits the working
// copy, the one commit and the shaping of the answer.
#pragma once

#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

// The general entry: the MCP request loop, dialogs with an error line of
// their own, and run_named_command call it.
Result<JsonValue> dispatch_command(EditorApp& app, std::string_view name, const JsonValue& arguments);

// The editor UI's entry: a failure is shown as an error toast and a Console
// error, and the caller gets nothing.
std::optional<JsonValue> run_named_command(EditorApp& app, std::string_view name, JsonValue arguments);

// Makes the application's named-command runner this command layer.
void install_command_runner(EditorApp& app);

// The answer of a scene edit, from the handler's value after the commit:
// null gives the scene summary, an object gets "revision".
JsonValue shape_scene_edit_answer(const EditorApp& app, JsonValue value);

}  // namespace zerel
