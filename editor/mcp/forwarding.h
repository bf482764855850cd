// Forward mode of the stdio server: the tool list, tool calls sent to the
// chosen editor with their retry policy, the six resources and two prompts.
#pragma once

#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/mcp/stdio_server.h"

namespace zerel::editor {

RpcOutcome handle_forward_method(ForwardMode& server, std::string_view method, const JsonMap& params);

// One tool call exchanged with an editor, tried again as its class allows.
Result<JsonValue> forward_tool_call(ForwardMode& server, std::string_view tool, const JsonMap& arguments);

}  // namespace zerel::editor
