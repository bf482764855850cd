// Finding the running editors from their session files, the two session
// tools, and the choice of the editor a forwarded call goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/mcp/stdio_server.h"

namespace zerel::editor {

inline constexpr uint64_t kSessionFileCap = 65'536;
inline constexpr uint64_t kSnapshotFileCap = 4'194'304;

struct LiveSession {
    std::string token;
    JsonValue project;
    uint32_t pid = 0;
    uint16_t port = 0;
    bool headless = false;
};

// The file parsed as one JSON value, read up to `cap` bytes ("File exceeds
// <cap/1024> KiB" beyond).
Result<JsonValue> read_json_file_capped(const std::filesystem::path& path, uint64_t cap);

// Live sessions of the folder in ascending pid order; never fails.
std::vector<LiveSession> discover_sessions(const std::filesystem::path& registry);
JsonValue session_json(const LiveSession& session);

// A tool definition {annotations (read-only), description, inputSchema, name}.
JsonValue read_only_tool_definition(std::string_view name, std::string_view description, JsonValue schema);

// zerel_list_sessions and zerel_connect_session, as tool definitions.
JsonArray session_tool_definitions();
// The two calls; a JSON-RPC error or a tool result.
RpcOutcome list_sessions_call(ForwardMode& server, const JsonMap& arguments);
RpcOutcome connect_session_call(ForwardMode& server, const JsonMap& arguments);

// The editor a forwarded call goes to, or the text that says why none.
Result<LiveSession> choose_target_session(ForwardMode& server);

}  // namespace zerel::editor
