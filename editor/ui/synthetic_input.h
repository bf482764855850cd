// Synthetic UI input: the events of a "ui.input" call become one input pass
// per UI frame, queued and fed into the frame's input before the toolkit's
// frame begins. A call is answered once all its passes (and those queued
// before it) have been played.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/remote/remote_request.h"
#include "editor/ui/ui_input.h"

namespace zerel::editor {

struct InputPass {
    Modifiers modifiers;
    std::vector<UiInputEvent> events;
};

// Sends the answer of one call: the answer object or the error.
using InputReply = std::function<void(Result<JsonValue>)>;

struct PendingInputReply {
    InputReply reply;
    JsonValue answer;
};

inline constexpr size_t kMaxPassesPerCall = 2000;
inline constexpr size_t kSettlingPasses = 8;
inline constexpr size_t kDragSteps = 8;
inline constexpr uint64_t kMaxWaitPasses = 240;
// One pass is played per frame, so the queue is bounded: calls are refused
// while this many passes wait.
inline constexpr size_t kMaxQueuedPasses = 4000;

struct UiInputQueue {
    std::deque<InputPass> passes;
    std::vector<PendingInputReply> pending;
};

// The passes of one call's "events", without the settling passes, or the
// error that refuses the call.
Result<std::vector<InputPass>> build_input_passes(const JsonValue& arguments);

// Checks and queues a call. On failure nothing is queued and the error is
// returned (and sent through `reply`); otherwise the reply waits in the queue
// and `request_frame` asks for another frame.
Status queue_ui_input(UiInputQueue& queue, const JsonValue& arguments, InputReply reply,
                      const std::function<void()>& request_frame);

// Once per frame, before the toolkit's frame: plays the front pass into
// `frame` (a modifiers event first) and asks for another frame; with nothing
// queued, answers every waiting call in order. True when a pass was played.
bool inject_input_pass(UiInputQueue& queue, FrameInput& frame, const std::function<void()>& request_frame);

// The drain's taker of "zerel_ui_input" calls: each is queued on `queue` and
// answered through its request once its passes have been played.
std::function<void(RemoteRequest)> ui_input_taker(UiInputQueue& queue, std::function<void()> request_frame);

// Drops everything queued and answers each waiting call with `message`.
void cancel_ui_input(UiInputQueue& queue, std::string_view message);

// Answers each waiting call with its own answer now, before its passes have all played; they play on.
void answer_waiting_ui_input(UiInputQueue& queue);

}  // namespace zerel::editor
