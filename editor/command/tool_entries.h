// The two documents generated from the command table for agents: the
// catalog's list of commands and the MCP tool entries.
#pragma once

#include "core/json/json_value.h"
#include "editor/command/command_table.h"

namespace zerel {

// {id, only, tool, ui} for one command.
JsonValue command_catalog_entry(const EditorCommand& command);
// All 77 catalog entries in table order.
JsonArray command_catalog_entries();

// {annotations, description, inputSchema, name} for one command that is not
// desktop-only; the input schema is expanded and states every limit the
// validator applies.
Result<JsonValue> mcp_tool_entry(const EditorCommand& command, const JsonMap& definitions);
// The tool entries of every command that is not desktop-only, in table order.
JsonArray mcp_tool_entries(const JsonMap& definitions);

// Writes the validator's implicit limits into an expanded schema: "maxLength"
// 4096 on strings, "maxItems" 1024 on arrays, "additionalProperties" false on
// objects, wherever the schema leaves them out.
void publish_implicit_limits(JsonValue& schema);

}  // namespace zerel
