// Decides once per worker turn whether the next frame is due or how long the
// worker may wait for commands: frames are prepared just in time for the GPU
// (Late, Immediate or Throughput scheduling), never earlier than needed.
#pragma once

#include <optional>

#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

// The worker's flags the decision depends on.
struct SchedulerFlags {
    bool waiting_for_simulation = false;
    bool waiting_for_step = false;
    bool pending_frame = false;
    bool rendering_stopped = false;
    bool frame_needed = false;
};

struct ScheduleDecision {
    bool due = false;
    Duration wait{};  // meaningful when not due
};

inline constexpr Duration kIdleWait = std::chrono::milliseconds(50);
inline constexpr Duration kInFlightWait = std::chrono::milliseconds(1);

// Milliseconds as a duration, rounded to the nearest nanosecond.
Duration from_ms(double ms);
double to_ms(Duration duration);

// The user's slack, clamped to 0..=10 ms; NaN counts as 0.
Duration clamp_slack(float slack_ms);

// True while captures in flight hold frames back: a new frame, queued behind those in flight,
// would still be running at the hold's start.
bool frames_held(const std::optional<FrameRequest>& request, const WorkerStatus& status, Instant now);

class FrameScheduler {
public:
    // Takes the request slot, then (nested) the status slot.
    ScheduleDecision decide(const SchedulerFlags& flags, FrameRequestSlot& request, WorkerStatusSlot& status,
                            Instant now);
    void clear_cache() { cached_deadline_.reset(); }
    // Follows a slower preparation at once and decays by a tenth otherwise.
    void record_preparation_time(Duration total);
    // A frame's preparation started: the next one keeps the request's minimum interval from it.
    void record_frame_start(Instant start) { last_start_ = start; }

    std::optional<Instant> cached_deadline() const { return cached_deadline_; }
    std::optional<Instant> cached_target() const {
        return cached_deadline_ ? std::optional(cached_target_) : std::nullopt;
    }
    Duration prepare_estimate() const { return prepare_estimate_; }

private:
    std::optional<Instant> last_start_;
    std::optional<Instant> cached_deadline_;
    Instant cached_target_{};
    SchedulingMode cached_mode_ = SchedulingMode::Throughput;
    Duration prepare_estimate_ = std::chrono::milliseconds(3);
};

}  // namespace zerel::editor::worker
