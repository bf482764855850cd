// The frame scheduler's deadline arithmetic.
#include "editor/worker/frame_scheduler.h"

#include <algorithm>
#include <cmath>

namespace zerel::editor::worker {

// Rounds in nanoseconds before the cast, so 2.5 becomes 2,500,000 ns rather than losing its
// fraction.
Duration from_ms(double ms) {
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(std::llround(ms * 1e6)));
}

double to_ms(Duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

Duration clamp_slack(float slack_ms) {
    // Every comparison with NaN is false, so std::clamp would hand it through to llround, which
    // has no defined result for it.
    if (std::isnan(slack_ms)) return Duration::zero();
    return from_ms(std::clamp(double(slack_ms), 0.0, 10.0));
}

namespace {

// The instant the frame is wanted at, before lead and slack are subtracted.
Instant target_instant(const FrameRequest& request, const WorkerStatus& status, Instant now) {
    const Duration gpu_frame = from_ms(status.gpu_frame_ms);
    Instant target;
    if (request.scheduling == SchedulingMode::Late) {
        // Late mode aims for the expected end of the frame at the front of the queue, estimated
        // from its submission plus the last known GPU time.
        if (!status.in_flight.empty()) {
            target = status.in_flight.front().submitted + gpu_frame;
        } else {
            Instant next;
            if (now < request.reference) {
                next = request.reference;
            } else {
                // The lower bound also keeps the modulus below from dividing by zero when the
                // request carries no interval.
                const auto interval = std::clamp<Duration>(
                    request.frame_interval, std::chrono::milliseconds(4), std::chrono::milliseconds(100));
                const auto since = now - request.reference;
                // The next multiple of the interval after the reference: with 16 ms and now 40 ms
                // past it, the remainder is 8, so next is 8 ms away, at 48. Exactly on a multiple
                // it is a whole interval away.
                next = now + interval - since % interval;
            }
            target = next - gpu_frame;
        }
    } else {
        std::optional<Instant> completion = status.last_completion;
        // Each frame starts when the one before ends or when it is submitted, whichever is later.
        // With a GPU time of 5 ms, a last completion at 10 and submissions at 8 and 12, the
        // estimates are 15 and then 20.
        for (const InFlightFrame& frame : status.in_flight)
            completion = std::max(completion.value_or(frame.submitted), frame.submitted) + gpu_frame;
        target = completion.value_or(now);
    }
    return std::max(target, now);
}

}  // namespace

bool frames_held(const std::optional<FrameRequest>& request, const WorkerStatus& status, Instant now) {
    if (!request || !request->hold_from || !request->hold_until || now >= *request->hold_until) return false;
    const Duration each = status.last_frame_gpu;
    // With 4 ms per frame and two in flight, a new frame would end 12 ms from now, so a hold
    // starting in 10 ms already applies.
    return now + each * int64_t(status.in_flight.size() + 1) > *request->hold_from;
}

ScheduleDecision FrameScheduler::decide(const SchedulerFlags& flags, FrameRequestSlot& request,
                                        WorkerStatusSlot& status, Instant now) {
    ScheduleDecision decision{false, kIdleWait};
    const bool blocked = flags.waiting_for_simulation || flags.waiting_for_step || flags.pending_frame ||
                         flags.rendering_stopped || !flags.frame_needed;
    if (!blocked) {
        Instant allowed = now;
        {
            // The request lock comes before the status lock; both are released before the status
            // lock is taken alone at the end.
            std::lock_guard request_lock(request.mutex);
            std::lock_guard status_lock(status.mutex);
            if (frames_held(request.value, status.value, now)) return decision;
            // Under the UI's frame-rate cap a frame comes no sooner after the last, whatever asks.
            if (request.value && last_start_)
                allowed = std::max(now, *last_start_ + request.value->min_frame_interval);
            if (allowed > now) {
                decision.wait = std::min<Duration>(allowed - now, kIdleWait);
            } else if (request.value) {
                const FrameRequest& wanted = *request.value;
                const Instant target = target_instant(wanted, status.value, now);
                Duration lead = prepare_estimate_;
                if (wanted.scheduling != SchedulingMode::Late) lead += from_ms(status.value.submit_ms);
                const Duration margin = lead + clamp_slack(wanted.slack_ms);
                // Late targets slide forward as time passes, so a later target does not replace
                // the cached one; otherwise the deadline could keep receding and never come due.
                // An earlier target or another mode does replace it.
                if (!cached_deadline_ || target < cached_target_ || wanted.scheduling != cached_mode_) {
                    // A target 12 ms ahead with 3 ms of lead and 2 ms of slack gives a deadline in
                    // 7 ms; a margin larger than the distance makes it due now.
                    cached_deadline_ = now + std::max(Duration::zero(), (target - now) - margin);
                    cached_target_ = target;
                    cached_mode_ = wanted.scheduling;
                }
            }
        }
        if (cached_deadline_ && allowed <= now) {
            if (*cached_deadline_ <= now) return {true, Duration::zero()};
            decision.wait = std::min<Duration>(*cached_deadline_ - now, kIdleWait);
        }
    }
    std::lock_guard status_lock(status.mutex);
    // Keeps turns short while the GPU is busy, since each turn of the worker polls it for
    // completions.
    if (!status.value.in_flight.empty()) decision.wait = std::min(decision.wait, kInFlightWait);
    return decision;
}

void FrameScheduler::record_preparation_time(Duration total) {
    // From an estimate of 3 ms, a 5 ms preparation gives 5 at once, while a 2 ms one gives only
    // 2.9, so one quick frame does not make the next start too late.
    if (total > prepare_estimate_)
        prepare_estimate_ = total;
    else
        prepare_estimate_ = from_ms(0.9 * to_ms(prepare_estimate_) + 0.1 * to_ms(total));
}

}  // namespace zerel::editor::worker
