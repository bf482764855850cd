// One connection of the MCP endpoint: one request line in, one reply line
// out. The listener reads the line and checks it up to the token; a request
// thread checks the tool and its arguments, queues the call for the UI thread
// and waits for it in 100 ms slices until its deadline.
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
// What an answered connection may still send, for at most the receive time-out, before it is
// closed: a client that sent an over-long line reads its answer once its sending is done.
inline constexpr size_t kDrainBytes = 64u << 20;

inline constexpr char kRequestTimedOut[] =
    "Editor request timed out or the editor closed; inspect current state before retrying a mutation";

// The reply line's compact JSON text with its line feed.
std::string tool_reply_line(Result<JsonValue> outcome);

// The checks of a request line as the listener read it (a receive error, the size and line feed,
// JSON, the token), made before the request may take one of the request threads: the parsed
// request, or the error to answer.
Result<JsonValue> check_request_line(const Result<std::string>& read, std::string_view token);

// The rest of a request whose token was proved (name, arguments, the call itself): the reply.
Result<JsonValue> serve_request(const JsonValue& message, EndpointShared& shared);
// One tool call: its arguments checked, then queued for the UI thread and waited for (gameplay
// input goes to its mailbox).
Result<JsonValue> serve_tool_call(std::string tool, JsonValue arguments, EndpointShared& shared);

// One request whose token was proved, served on a request thread: the reply written, the in-flight
// count lowered when done.
void mcp_request_thread(Socket connection, JsonValue message, std::shared_ptr<EndpointShared> shared);

// The listener's "zerel-mcp-request" threads: each serves one request at a time and then waits for
// the next, so that a call does not wait for a thread to be made and first scheduled (a scheduler
// tick and more beside busy loops). As many are made as requests run at once.
class RequestThreads {
public:
    explicit RequestThreads(std::shared_ptr<EndpointShared> shared);
    RequestThreads(const RequestThreads&) = delete;
    RequestThreads& operator=(const RequestThreads&) = delete;
    // The waiting threads end; one serving ends after its reply.
    ~RequestThreads();
    // Hands the request to a waiting thread, or to a new one; fails when none could be made.
    Status serve(Socket connection, JsonValue message);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zerel::editor
