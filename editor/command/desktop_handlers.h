// The handlers of the desktop table.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

// Declares the functions that the desktop table points to: handlers run a command, and menu
// functions list the entries that run it. The table stores plain function pointers, so the
// signatures must match AppCommandHandler and CommandMenuFunction. CommandAction is only declared
// here, which is enough for a reference to a vector of them; code that adds entries needs the full
// type.
struct CommandAction;

Result<JsonValue> window_show_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> gizmo_tool_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> create_placement_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> view_frame_all_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_backend_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_save_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> script_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> ide_open_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> docs_open_handler(EditorApp& app, const JsonValue& arguments);
// This handler and mcp_access_handler have no menu function below; their table records carry a
// text hint instead.
Result<JsonValue> file_reveal_handler(EditorApp& app, const JsonValue& arguments);
Result<JsonValue> mcp_access_handler(EditorApp& app, const JsonValue& arguments);

void window_show_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void gizmo_tool_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void create_placement_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void view_frame_all_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void script_backend_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void script_save_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void script_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void ide_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);
void docs_open_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette);

// The engine's documentation pages, as the Help menu lists them.
struct DocumentationPage {
    // Both members are views, so a page must be built from text that outlives it, such as string
    // literals.
    std::string_view label;
    // Relative to the engine's docs folder, and it must pass docs_open_handler's check: no leading
    // "/", no backslash, no ".." part.
    std::string_view file;
};
std::span<const DocumentationPage> documentation_pages();

}  // namespace zerel
