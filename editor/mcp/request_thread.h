// One connection of the MCP endpoint: one request line in, one reply line
// out. The line is checked (size, JSON, token, tool, arguments), queued for
// the UI thread and waited for in 100 ms slices until its deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/json/json_value.h"
#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"

namespace zerel::editor {

inline constexpr std::chrono::milliseconds kReceiveTimeout{3000};
inline constexpr std::chrono::milliseconds kSendTimeout{5000};
inline constexpr size_t kRequestLineLimit = 2'097'152;
inline constexpr std::chrono::seconds kRequestDeadline{30};
inline constexpr std::chrono::milliseconds kReplySlice{100};

inline constexpr char kRequestTimedOut[] =
    "Editor request timed out or the editor closed; inspect current state before retrying a mutation";

// The reply line's compact JSON text with its line feed.
std::string tool_reply_line(const Result<JsonValue>& outcome);

// Everything of one request before the reply is written: the reply itself.
Result<JsonValue> serve_request_line(const Socket& connection, EndpointShared& shared);

// The body of a "zerel-mcp-request" thread; lowers the in-flight count when done.
void mcp_request_thread(Socket connection, std::shared_ptr<EndpointShared> shared);

}  // namespace zerel::editor
