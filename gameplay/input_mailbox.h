// The gameplay input mailbox: player input from the editor window, the game
// view and remote requests, queued per play session and taken by each reader
// (simulation step, frame preparation, snapshot preview) at its own time, with
// its own held state. Session lock before queue lock; readers take only the
// queue lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "gameplay/game_api.h"

namespace zerel {

using InputTime = std::chrono::steady_clock::time_point;
// One monotonic clock for every time point of the mailbox; tests inject their own.
using InputClock = std::function<InputTime()>;

inline constexpr size_t kMaxUnappliedInputs = 4096;
inline constexpr uint64_t kDefaultHoldMs = 100;

// The 32-bit legacy key mask of a key set (W, A, S, D, Space, modifiers, ...).
uint32_t legacy_key_mask(const KeySet& keys);

struct InputTrace {
    InputTime received_at{};
    std::optional<InputTime> accepted_at;  // local sources leave it empty; the mailbox fills it
    std::string_view source;               // "native", "ui" or "mcp"
    uint64_t input_id = 0;
    uint64_t generation = 0;  // of the queue entry that carried the input
    uint64_t sequence = 0;
    bool applied_by_step = false;  // false for input that only moves the view
};

struct LocalInput {
    std::vector<InputTrace> traces;
    KeySet keys{};
    std::array<float, 2> look{};
    bool jump = false;
    bool capture = false;  // look and jump count only while set
};

struct RemoteInput {
    InputTime hold_until{};
    InputTime requested_at{};
    InputTime accepted_at{};
    // Every remote input is MCP's, whichever road it came by (a tool call or the command table).
    static constexpr std::string_view source = "mcp";
    uint64_t input_id = 0;
    uint64_t generation = 0;
    uint64_t sequence = 0;
    bool applied_by_step = false;
    KeySet keys{};
    std::array<float, 2> look{};
    bool jump = false;
};

using GameplayInputItem = std::variant<LocalInput, RemoteInput>;

struct QueuedInput {
    InputTime queued_at{};
    uint64_t sequence = 0;
    GameplayInputItem input;
};

enum class InputReader : size_t { Step = 0, Frame = 1, Snapshot = 2 };

// Guarded by the mailbox's queue lock.
struct GameplayInputQueue {
    std::deque<QueuedInput> entries;  // oldest first
    uint64_t generation = 0;          // advanced by every clear
    uint64_t last_sequence = 0;       // never reset
    std::array<uint64_t, 3> reader_cursors{};
    KeySet last_local_keys{};
    bool last_local_capture = false;
    InputClock clock;

    // Drops what every reader applied; clears the whole queue when 4096
    // unapplied entries remain; stamps and appends.
    void push(GameplayInputItem item);
    void clear();
};

// One reader's state, owned by the reader.
struct HeldInput {
    struct Hold {
        InputTime until{};
        KeySet keys{};
    };
    std::optional<Hold> hold;  // remote keys replace the local ones while present
    uint64_t generation = 0;
    uint64_t last_sequence = 0;
    KeySet local_keys{};
    bool local_capture = false;

    const KeySet& effective_keys() const { return hold ? hold->keys : local_keys; }
};

struct StepInput {
    std::vector<std::array<float, 2>> look_deltas;
    std::vector<InputTrace> traces;
    KeySet held{};
    KeySet pressed{};  // accumulated over the interval
    KeySet released{};
    uint32_t keys = 0;
    uint32_t keys_pressed = 0;
    uint32_t keys_released = 0;
    bool mouse_captured = false;
    bool jump_pressed = false;
};

// The arguments of a remote request, already checked against the request
// schema and read from its JSON object.
struct RemoteInputRequest {
    // None without a "keys" member; an element is none when it is not a string.
    std::optional<std::vector<std::optional<std::string>>> keys;
    std::optional<std::array<float, 2>> look;  // "look" read as two numbers narrowed to f32
    bool jump = false;                         // "jump" is true
    std::optional<int64_t> duration_ms;        // "duration_ms" when it is an integer
};

// The answer {"accepted": true, "duration_ms": ..., "input_id": ...}.
struct RemoteInputAnswer {
    uint64_t duration_ms = 0;
    uint64_t input_id = 0;
};

class GameplayInput {
public:
    explicit GameplayInput(
        InputClock clock = [] { return std::chrono::steady_clock::now(); },
        std::shared_ptr<std::atomic<uint64_t>> input_counter = std::make_shared<std::atomic<uint64_t>>(0));

    void begin_session(uint64_t session, bool active);
    void end_session(uint64_t session, bool deactivate);
    void clear();
    void set_paused(bool paused);

    Result<RemoteInputAnswer> submit_remote(const RemoteInputRequest& request, InputTime requested_at);
    // The same from the request's JSON arguments; answers the JSON object
    // {"accepted": true, "duration_ms": ..., "input_id": ...}. A malformed
    // "look" fails before the play state is looked at.
    Result<JsonValue> submit_remote(const JsonValue& arguments, InputTime requested_at);
    // The instant the change was accepted (the traces' latch), or none when
    // nothing was queued (no active session, paused, or no change).
    std::optional<InputTime> submit_local(const KeySet& keys, float look_x, float look_y, bool jump,
                                          bool capture, std::vector<InputTrace> traces);

    // Called with the queue lock held (see `take`); updates the held state.
    static StepInput take_due(GameplayInputQueue& queue, HeldInput& held, InputTime now);

    // A reader's turn: take_due under the queue lock, then its cursor stored.
    StepInput take(InputReader reader, HeldInput& held, InputTime now);
    // take_due over a copy of a held state, storing no cursor.
    StepInput preview(HeldInput held, InputTime now);
    // On a new snapshot: its last sequence when its generation is the queue's, else 0.
    void set_snapshot_cursor(uint64_t generation, uint64_t last_sequence);

    // The simulation thread marks each of its turns (commands, steps, library loads): a turn that is
    // still running after seconds is gameplay code that does not return, which nothing can stop.
    void mark_turn_start(InputTime at) { turn_started_.store(at.time_since_epoch().count()); }
    void mark_turn_end() { turn_started_.store(kNoTurn); }
    std::optional<InputTime> turn_started() const {
        const InputTime::rep started = turn_started_.load();
        if (started == kNoTurn) return std::nullopt;
        return InputTime(InputTime::duration(started));
    }
    // The whole seconds of the current turn at `now`, when they are ten or more: a step takes about 16 ms
    // and even a managed runtime's start far less, so this is code that does not return.
    std::optional<int64_t> stuck_turn_seconds(InputTime now) const {
        const std::optional<InputTime> started = turn_started();
        if (!started) return std::nullopt;
        const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *started).count();
        if (seconds < 10) return std::nullopt;
        return seconds;
    }

    void mark_native_input() { native_input_seen_.store(true); }
    bool native_input_seen() const { return native_input_seen_.load(); }
    const std::shared_ptr<std::atomic<uint64_t>>& input_counter() const { return input_counter_; }

    // Runs `f` on the queue under the queue lock.
    template <typename F>
    auto with_queue(F&& f) {
        std::lock_guard lock(queue_mutex_);
        return f(queue_);
    }

private:
    uint64_t next_input_id() { return input_counter_->fetch_add(1) + 1; }
    void clear_queue();  // takes the queue lock; the caller holds the session lock

    InputClock clock_;
    std::shared_ptr<std::atomic<uint64_t>> input_counter_;
    std::mutex session_mutex_;  // guards session_, active_, paused_; taken before queue_mutex_
    uint64_t session_ = 0;
    bool active_ = false;
    bool paused_ = false;
    std::mutex queue_mutex_;  // guards queue_
    GameplayInputQueue queue_;
    std::atomic<bool> native_input_seen_{false};
    static constexpr InputTime::rep kNoTurn = std::numeric_limits<InputTime::rep>::min();
    std::atomic<InputTime::rep> turn_started_{kNoTurn};
};

}  // namespace zerel
