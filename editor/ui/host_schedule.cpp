// The loop's wake-ups and repaint deadlines.
#include "editor/ui/host_schedule.h"

#include <utility>

namespace zerel::editor {

// Keeps a logic flag and a single repaint deadline under one mutex. Posting methods update them
// under the lock, then notify the waiter and call the interrupt after releasing it. take_due
// clears what it hands out, while time_to_next and wait only look, so the loop must still take the
// work after waking.
void HostSchedule::wake_logic() {
    {
        std::lock_guard lock(mutex_);
        logic_ = true;
    }
    changed_.notify_all();
    if (interrupt_) interrupt_();
}

void HostSchedule::request_repaint(std::chrono::milliseconds delay) {
    MonotonicInstant at = std::chrono::steady_clock::now() + delay;
    {
        std::lock_guard lock(mutex_);
        if (repaint_at_ && *repaint_at_ <= at) return;
        repaint_at_ = at;
    }
    changed_.notify_all();
    if (interrupt_) interrupt_();
}

HostSchedule::Due HostSchedule::take_due(MonotonicInstant now) {
    std::lock_guard lock(mutex_);
    Due due;
    due.logic = std::exchange(logic_, false);
    if (repaint_at_ && *repaint_at_ <= now) {
        due.paint = true;
        repaint_at_.reset();
    }
    return due;
}

std::optional<std::chrono::milliseconds> HostSchedule::time_to_next(MonotonicInstant now) const {
    std::lock_guard lock(mutex_);
    if (logic_) return std::chrono::milliseconds(0);
    if (!repaint_at_) return std::nullopt;
    if (*repaint_at_ <= now) return std::chrono::milliseconds(0);
    // Rounded up: 0.4 ms left gives 1 ms, because zero would tell the loop that the repaint is
    // already due.
    return std::chrono::ceil<std::chrono::milliseconds>(*repaint_at_ - now);
}

void HostSchedule::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    MonotonicInstant until = std::chrono::steady_clock::now() + limit;
    if (repaint_at_ && *repaint_at_ < until) until = *repaint_at_;
    changed_.wait_until(lock, until, [&] {
        return logic_ || (repaint_at_ && *repaint_at_ <= std::chrono::steady_clock::now());
    });
}

}  // namespace zerel::editor
