// The listener of the MCP endpoint: it accepts connections and reads their
// request lines itself, many at once and without a thread each, so that a
// client that never proves the session token never holds a request thread.
#pragma once

#include <cstddef>
#include <memory>

#include "editor/mcp/loopback_socket.h"
#include "editor/mcp/mcp_session.h"

namespace zerel::editor {

// Connections whose request line is still arriving. When a new one comes
// while this many wait, the one that has waited longest is told the editor is
// busy: a client that trickles or withholds its line cannot keep others out.
inline constexpr size_t kMaxPendingConnections = 64;
// Bytes those lines may hold together (as much as eight request threads read
// at once); past it the oldest are told the editor is busy.
inline constexpr size_t kPendingLineBytes = 8 * 2'097'153;
// Connections taken from the system's queue before the waiting lines are read again.
inline constexpr size_t kAcceptsPerRound = 16;

// The context of the receive error of a request line that did not arrive in time.
inline constexpr char kLineTimedOut[] = "The request line did not arrive within 3 s";

// The answer of a connection turned away for want of room: nothing of it ran.
inline constexpr char kEditorBusy[] =
    "Editor is busy: too many requests at once; this request was not run, retry shortly";

// The body of the "zerel-mcp-listener" thread; ends when the running flag is
// cleared (the stop's wake-up connection) or accepting fails for good.
void mcp_listener_thread(Socket listener, std::shared_ptr<EndpointShared> shared);

}  // namespace zerel::editor
