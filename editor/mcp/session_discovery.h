// Finding the running editors from their session files, the two session
// tools, and the choice of the editor a forwarded call goes to.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/mcp/stdio_server.h"

namespace zerel::editor {

inline constexpr uint64_t kSessionFileCap = 65'536;
inline constexpr uint64_t kSnapshotFileCap = 4'194'304;
inline constexpr std::chrono::milliseconds kProbeTimeout{150};

struct LiveSession {
    std::string token;
    JsonValue project;
    uint32_t pid = 0;
    uint16_t port = 0;
    bool headless = false;
};

// A file's identity and change times, as lstat reports them.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The registry as one reading found it: its well-formed session files, their
// editors not yet probed, and the stamps that show whether it changed since.
struct RegistryReading {
    FileStamp folder;
    std::vector<std::pair<std::string, FileStamp>> files;  // every entry named like a session file, by name
    std::vector<LiveSession> sessions;                     // well formed, in ascending pid order
    // Every stamp predates the reading, so no later change can leave them all as they were.
    bool settled = false;
    // The port of the last chosen target, and whether it was chosen without a probe.
    std::optional<uint16_t> chosen_port;
    bool chosen_unprobed = false;
    std::vector<uint16_t> unreached;  // ports of targets that took no connection: probed from then on
};

RegistryReading read_registry(const std::filesystem::path& registry);
// True while the folder's session files are as `reading` found them; other
// files coming and going leave it true.
bool reading_holds(RegistryReading& reading, const std::filesystem::path& registry);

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

// The editor a forwarded call goes to, or the text that says why none. When
// the registry is unchanged since the last call it is not read again; the one
// remaining candidate is left for the call's own connection to check.
Result<LiveSession> choose_target_session(ForwardMode& server);
// Whether `target` was chosen without a probe; its connection then takes the probe's time-out.
bool chosen_unprobed(const ForwardMode& server, const LiveSession& target);
// After a connection to `target` failed: true when no probe had checked it;
// it then counts as not live, and the target is chosen again.
bool target_unreached(ForwardMode& server, const LiveSession& target);

}  // namespace zerel::editor
