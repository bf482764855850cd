// The UI thread's side of the MCP endpoint: takes queued tool calls, at
// most 8 and for at most 3 ms per call, runs each through the command table
// and answers it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "core/thread/channel.h"
#include "editor/remote/remote_request.h"

namespace zerel::editor {

class EditorApp;

inline constexpr size_t kDrainRequestLimit = 8;
inline constexpr std::chrono::nanoseconds kDrainTimeLimit{3'000'000};

// Called by the logic pass and by the UI pass. `now` reads the monotonic
// clock (replaceable in tests).
void process_remote_requests(
    EditorApp& app, const std::function<std::chrono::steady_clock::time_point()>& now = [] {
        return std::chrono::steady_clock::now();
    });

// Takes the "zerel_ui_input" calls where the caller plays UI frames.
using UiInputTaker = std::function<void(RemoteRequest)>;
void process_remote_requests_with_ui(EditorApp& app, const UiInputTaker& take_ui_input);

// The same over the queue `queue` gives; asked before each take, since a
// command may switch MCP access off and drop the queue.
using RemoteQueueSource = std::function<Receiver<RemoteRequest>*()>;
void drain_remote_requests(EditorApp& app, const RemoteQueueSource& queue,
                           const std::function<std::chrono::steady_clock::time_point()>& now,
                           const UiInputTaker& take_ui_input = {});

}  // namespace zerel::editor
