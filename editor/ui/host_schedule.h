// When the window's event loop runs the logic pass and paints: a logic
// wake-up from any thread, and a repaint due at an instant. Both are posted
// from any thread; the loop takes what is due and waits until the next
// deadline or the next wake-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "editor/app/messages.h"

namespace zerel::editor {

class HostSchedule {
public:
    // `interrupt` wakes the platform's event wait (the window pushes an event);
    // called from the posting thread, never under the lock.
    explicit HostSchedule(std::function<void()> interrupt = {}) : interrupt_(std::move(interrupt)) {}

    // Makes the loop run the logic pass soon; cheap, any thread.
    void wake_logic();
    // Makes the loop paint after `delay` (an earlier request wins); any thread.
    void request_repaint(std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    struct Due {
        bool logic = false;
        bool paint = false;
    };
    // Takes what is due at `now`.
    Due take_due(MonotonicInstant now);
    // The time until the next deadline: zero when something is due, none when
    // nothing is scheduled (wait for events only).
    std::optional<std::chrono::milliseconds> time_to_next(MonotonicInstant now) const;
    // Waits for a wake-up or a due repaint, at most `limit`.
    void wait(std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool logic_ = false;
    std::optional<MonotonicInstant> repaint_at_;
    std::function<void()> interrupt_;
};

}  // namespace zerel::editor
