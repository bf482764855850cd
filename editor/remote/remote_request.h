// One tool call queued for the UI thread and the one-slot channel its
// answer goes back on.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/thread/channel.h"

namespace zerel {

// A value, or the error's full text.
using ToolReply = std::variant<JsonValue, std::string>;

struct RemoteRequest {
    Sender<ToolReply> reply;
    std::string tool;
    std::chrono::steady_clock::time_point deadline;
    JsonValue arguments;
    std::shared_ptr<std::atomic<bool>> cancelled;
    // Set when the request thread has already refused the call with this error: the UI thread only
    // records it, as it records the calls it runs.
    std::optional<std::string> refused;
    // Set when the UI thread takes the call to run it: a call dropped after that may have changed the
    // editor, so its client is not told that it never ran.
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);

    // Sends the outcome without waiting; a client that left drops it.
    static void respond(RemoteRequest request, Result<JsonValue> outcome);
};

// The queue between the request threads and the UI thread.
inline constexpr size_t kRemoteQueueCapacity = 32;

}  // namespace zerel
