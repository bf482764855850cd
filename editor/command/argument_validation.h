// Checking command and tool arguments against their published schemas, with
// the messages agents see, and the MCP tool list those schemas come from.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

// {"tools": [...]}: one entry per command that is not desktop-only, built
// once on first use (from any thread) and shared read-only afterwards.
const JsonValue& mcp_tool_list();

// The arguments of a tool call against that tool's input schema, under the
// path "arguments"; "Unknown editor tool" when no tool has the name.
Status validate_tool_arguments(std::string_view tool, const JsonValue& arguments);

// One value against one schema node, recursively; `path` names the value.
Status validate_argument_values(const JsonValue& schema, const JsonValue& value, const std::string& path);

}  // namespace zerel
