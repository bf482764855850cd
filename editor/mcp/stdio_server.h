// The MCP server on standard input and output: JSON-RPC 2.0, one message
// per line of at most 2 MiB, the handshake, and the hand-off to the forward
// dispatcher (a running editor) or the profile dispatcher (a snapshot file).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {
class Socket;
}

namespace zerel::editor {

struct HeadlessSignal;
struct RegistryReading;

inline constexpr size_t kStdioLineLimit = 2'097'152;

struct StdioOptions {
    std::optional<std::filesystem::path> profile;
    std::optional<std::filesystem::path> registry;
    std::optional<uint32_t> session;
    std::optional<std::chrono::milliseconds> wait;
};

struct RpcError {
    int64_t code = 0;
    std::string message;
};
using RpcOutcome = std::variant<JsonValue, RpcError>;

struct ForwardMode {
    std::filesystem::path registry;
    JsonArray tools;  // the two session tools, then the editor's tools
    std::optional<uint32_t> selected_pid;
    std::optional<std::chrono::steady_clock::time_point> wait_deadline;
    // The span of one forwarded call in which new attempts may start.
    std::chrono::milliseconds retry_budget{10'000};
    // The registry as forwarded calls last read it; read again once it changed.
    std::shared_ptr<RegistryReading> reading;
    // The connection of the call just answered, closed once its response line is written: the
    // close's work on the loopback is then off the agent's wait.
    std::shared_ptr<Socket> spent;
};

struct ProfileMode {
    std::filesystem::path snapshot_path;
};

struct StdioServer {
    std::variant<ForwardMode, ProfileMode> mode;
    bool initialize_answered = false;
    bool ready = false;

    static StdioServer create(const StdioOptions& options);
};

// The MCP tool-result form of a tool answer; an `image` object of a
// successful value becomes an image item.
JsonValue tool_call_result(JsonValue value, bool is_error);
// A tool error: the result of {"error": text}.
JsonValue tool_error_result(std::string text);

// One parsed message: nothing for a notification, else a result or an error.
std::optional<RpcOutcome> handle_mcp_message(StdioServer& server, const JsonValue& message);
RpcOutcome mcp_initialize(StdioServer& server, const JsonMap& params);

// The response line (compact JSON and a line feed) for `id` and an outcome, which it takes
// over: a tool's answer is moved into the response, not copied.
std::string rpc_response_line(JsonValue id, RpcOutcome outcome);

// The line loop over two descriptors; returns at the end of input, or with
// the error of a failed read or write.
Status run_stdio_loop(StdioServer& server, int input_fd, int output_fd);

// `zerel_editor --mcp-stdio` on the main thread.
Status run_mcp_stdio(const StdioOptions& options);
// The body of "zerel-mcp-stdio" in a headless editor: when the loop ends the
// headless run is told to quit.
void mcp_stdio_thread(StdioOptions options, std::shared_ptr<HeadlessSignal> signal);

}  // namespace zerel::editor
