// The frame scheduler: targets per scheduling mode, interval and slack
// clamps, the cached deadline and the preparation-time estimate.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/worker/frame_scheduler.h"

namespace zerel::editor::worker {
namespace {

using namespace std::chrono_literals;

// The tests pass the time in as an argument, so expected instants are exact offsets from this
// constant and no real clock is read.
const Instant kNow = Instant(1000s);
const SchedulerFlags kWanted{.frame_needed = true};

// The scheduler keeps its cached deadline and its estimate from one decide() to the next, so the
// table cases that check deadlines build a fresh rig each, while the caching test reuses one.
struct SchedulerRig {
    FrameRequestSlot request;
    WorkerStatusSlot status;
    FrameScheduler scheduler;

    // Replaces the whole request, so fields not given here, such as min_frame_interval, fall back
    // to their defaults; set them after this call.
    void set_request(SchedulingMode mode, Instant reference, Duration interval, float slack_ms = 0.0f) {
        request.value = FrameRequest{
            .reference = reference, .frame_interval = interval, .slack_ms = slack_ms, .scheduling = mode};
    }
    ScheduleDecision decide(Instant now, SchedulerFlags flags = kWanted) {
        return scheduler.decide(flags, request, status, now);
    }
};

TEST(WorkerScheduler, LateTargetsTheUiFrameGridClampedTo4To100Ms) {
    struct Case {
        const char* name;
        Instant reference;
        Duration interval;
        Instant target;  // before gpu_frame_ms (1 ms) is subtracted
    };
    // A past reference steps forward by the clamped interval to the first point after now: -20 ms
    // with 16 ms passes -4 and lands on +12. Taking off 1 ms of GPU time and the 3 ms estimate
    // leaves a deadline at +8 ms.
    const Case cases[] = {
        {"reference in the future is the target", kNow + 7ms, 16ms, kNow + 7ms},
        {"next grid point after now", kNow - 20ms, 16ms, kNow + 12ms},
        {"1 ms interval counts as 4 ms", kNow - 1ms, 1ms, kNow + 3ms},
        {"250 ms interval counts as 100 ms", kNow - 30ms, 250ms, kNow + 70ms},
    };
    for (const Case& c : cases) {
        SchedulerRig rig;
        rig.set_request(SchedulingMode::Late, c.reference, c.interval);
        const ScheduleDecision decision = rig.decide(kNow);
        // lead = the 3 ms estimate; slack 0
        const Instant deadline = std::max(kNow, c.target - 1ms - 3ms);
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(rig.scheduler.cached_deadline()) << c.name;
        EXPECT_EQ(*rig.scheduler.cached_deadline(), deadline) << c.name;
        // The cached target already has the GPU time taken off but not the lead, and is held at
        // now at the earliest.
        EXPECT_EQ(*rig.scheduler.cached_target(), std::max(kNow, c.target - 1ms)) << c.name;
        // Only the 1 ms case lands here: +3 less 4 would be 1 ms in the past, so the deadline is
        // raised to now and the frame is due.
        if (deadline <= kNow)
            EXPECT_TRUE(decision.due) << c.name;
        else
            EXPECT_EQ(decision.wait, std::min<Duration>(deadline - kNow, kIdleWait)) << c.name;
    }
}

TEST(WorkerScheduler, SlackIsClampedTo0To10MsAndNanCountsAs0) {
    // NaN compares false with every number, so a plain min/max clamp could let it through. 2.5 ms
    // becoming 2500 us shows that fractions survive the conversion.
    const std::pair<float, Duration> cases[] = {
        {-5.0f, 0ms}, {NAN, 0ms}, {25.0f, 10ms}, {2.5f, 2500us}, {INFINITY, 10ms}};
    for (const auto& [slack, expected] : cases) EXPECT_EQ(clamp_slack(slack), expected) << slack;

    SchedulerRig rig;
    rig.set_request(SchedulingMode::Late, kNow + 50ms, 16ms, 25.0f);
    rig.decide(kNow);
    // 50 - 1 - 3 - 10 puts it at +36 ms; the requested 25 ms of slack, unclamped, would give +21
    // ms.
    EXPECT_EQ(*rig.scheduler.cached_deadline(), kNow + 50ms - 1ms - 3ms - 10ms);
}

TEST(WorkerScheduler, ImmediateWithNothingInFlightIsDueAtOnce) {
    for (SchedulingMode mode : {SchedulingMode::Immediate, SchedulingMode::Throughput}) {
        SchedulerRig rig;
        // In Late mode this reference would hold the frame until 50 - 1 - 3 = +46 ms, so being due
        // now shows that these modes do not wait for it.
        rig.set_request(mode, kNow + 50ms, 16ms);
        EXPECT_TRUE(rig.decide(kNow).due) << scheduling_name(mode);
    }
}

TEST(WorkerScheduler, QueuedModesChainInFlightFramesAndAddTheSubmitTime) {
    SchedulerRig rig;
    rig.set_request(SchedulingMode::Throughput, kNow, 16ms);
    rig.status.value.gpu_frame_ms = 10.0f;
    rig.status.value.submit_ms = 2.0f;
    rig.status.value.last_completion = kNow - 5ms;
    // Each entry pairs a frame number with its submit time, oldest first. The second was submitted
    // at -1 ms, before the first is predicted to end at +6, so it runs from +6 to +16.
    rig.status.value.in_flight = {{1, kNow - 4ms}, {2, kNow - 1ms}};
    const ScheduleDecision decision = rig.decide(kNow);
    // c = max(now-5, now-4) + 10 = now+6; max(now+6, now-1) + 10 = now+16; lead 3 + 2
    EXPECT_EQ(*rig.scheduler.cached_target(), kNow + 16ms);
    // Unlike in Late mode, the GPU time is not taken off the target; only the 5 ms lead is.
    EXPECT_EQ(*rig.scheduler.cached_deadline(), kNow + 11ms);
    EXPECT_FALSE(decision.due);
    EXPECT_EQ(decision.wait, 1ms) << "frames in flight are polled every millisecond";
}

TEST(WorkerScheduler, CachedDeadlineNeverMovesLaterButEarlierTargetsAndModeChangesReplaceIt) {
    SchedulerRig rig;
    rig.set_request(SchedulingMode::Late, kNow + 40ms, 16ms);
    rig.decide(kNow);
    // Copied out (40 - 1 - 3 = +36 ms), because later calls to decide() may replace the cached
    // value.
    const Instant first = *rig.scheduler.cached_deadline();

    // On its own this request would put the deadline at +56 ms, after the cached +36.
    rig.set_request(SchedulingMode::Late, kNow + 60ms, 16ms);
    rig.decide(kNow + 1ms);
    EXPECT_EQ(*rig.scheduler.cached_deadline(), first) << "a later target keeps the deadline";

    rig.set_request(SchedulingMode::Late, kNow + 30ms, 16ms);
    rig.decide(kNow + 1ms);
    EXPECT_EQ(*rig.scheduler.cached_deadline(), kNow + 30ms - 4ms) << "an earlier target replaces it";

    // The reference stays the same, so only the mode differs; the cached deadline of +26 ms would
    // otherwise still hold the frame back at +2 ms.
    rig.set_request(SchedulingMode::Immediate, kNow + 30ms, 16ms);
    EXPECT_TRUE(rig.decide(kNow + 2ms).due) << "a mode change replaces it";
}

TEST(WorkerScheduler, WaitsWithoutRequestOrWhileBlocked) {
    SchedulerRig rig;
    ScheduleDecision decision = rig.decide(kNow);
    EXPECT_FALSE(decision.due);
    EXPECT_EQ(decision.wait, kIdleWait) << "no request written yet";

    // Immediate mode would be due at once here, so a wait in the loop below can only come from the
    // flags. The last row sets none and waits because no frame is needed.
    rig.set_request(SchedulingMode::Immediate, kNow, 16ms);
    const SchedulerFlags blocked[] = {{.waiting_for_simulation = true, .frame_needed = true},
                                      {.waiting_for_step = true, .frame_needed = true},
                                      {.pending_frame = true, .frame_needed = true},
                                      {.rendering_stopped = true, .frame_needed = true},
                                      {}};
    for (const SchedulerFlags& flags : blocked) {
        decision = rig.decide(kNow, flags);
        EXPECT_FALSE(decision.due);
        EXPECT_EQ(decision.wait, kIdleWait);
    }
    // Even when no frame is needed, one in flight switches the wait from the idle one to the
    // in-flight one.
    rig.status.value.in_flight = {{1, kNow}};
    EXPECT_EQ(rig.decide(kNow, {}).wait, kInFlightWait);
}

// Under the UI's frame-rate cap no frame starts sooner than the interval after the last, whatever
// set frame_needed; without a cap, or before any frame, the mode alone decides.
TEST(WorkerScheduler, FramesKeepTheCapsIntervalFromTheLastStart) {
    struct Case {
        const char* name;
        Duration cap;
        // Empty when no frame has started yet; record_frame_start() is then not called.
        std::optional<Duration> last_start_ago;
        SchedulingMode mode;
        bool due;
        Duration wait;  // when not due
    };
    // In the late row the mode alone would give 15 - 1 - 3 = 11 ms, while the cap ends after 200 -
    // 190 = 10 ms, which is the wait expected.
    const Case cases[] = {
        {"no cap", 0ms, 1ms, SchedulingMode::Immediate, true, {}},
        {"the first frame", 200ms, std::nullopt, SchedulingMode::Immediate, true, {}},
        {"within the interval", 200ms, 180ms, SchedulingMode::Immediate, false, 20ms},
        {"long within it, the wait is the idle one", 200ms, 10ms, SchedulingMode::Immediate, false,
         kIdleWait},
        {"the interval over", 200ms, 200ms, SchedulingMode::Immediate, true, {}},
        {"late scheduling within the interval", 200ms, 190ms, SchedulingMode::Late, false, 10ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulerRig rig;
        rig.set_request(c.mode, kNow - 1ms, 16ms);
        rig.request.value->min_frame_interval = c.cap;
        if (c.last_start_ago) rig.scheduler.record_frame_start(kNow - *c.last_start_ago);
        const ScheduleDecision decision = rig.decide(kNow);
        EXPECT_EQ(decision.due, c.due);
        if (!c.due) {
            EXPECT_EQ(decision.wait, c.wait);
        }
    }
}

TEST(WorkerScheduler, EstimateFollowsPeaksAndDecaysByATenth) {
    FrameScheduler scheduler;
    EXPECT_EQ(scheduler.prepare_estimate(), 3ms);
    scheduler.record_preparation_time(12ms);
    EXPECT_EQ(scheduler.prepare_estimate(), 12ms);
    // The fall is a tenth of the gap to the new time, not of the estimate: 12 - (12 - 2) / 10 = 11
    // ms, where losing a tenth of 12 would give 10.8.
    scheduler.record_preparation_time(2ms);
    EXPECT_EQ(scheduler.prepare_estimate(), 11ms);
}

// Captures hold frames back: no new frame starts that, queued behind those in flight (each taking the
// last frame's GPU time), would still run at the hold's start; the hold lapses at its end.
TEST(WorkerScheduler, CaptureHoldsFramesThatWouldRunIntoIt) {
    const Instant now = Instant(1000s);
    struct Case {
        const char* name;
        std::optional<Duration> from, until;  // after now
        size_t in_flight;
        bool held;
    };
    // A new frame alone ends at 1.2 s, before the hold at 3 s. Behind two in flight it ends at 3 x
    // 1.2 = 3.6 s and is held. In the lapsed row the hold ends exactly now, which already counts
    // as over.
    const Case cases[] = {
        {"no hold", std::nullopt, std::nullopt, 0, false},
        {"from now on", Duration::zero(), Duration(30s), 0, true},
        {"lapsed", Duration::zero(), Duration::zero(), 0, false},
        {"a frame ends before it", Duration(3s), Duration(30s), 0, false},
        {"behind two in flight it would not", Duration(3s), Duration(30s), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FrameRequest> request = FrameRequest{};
        if (c.from) request->hold_from = now + *c.from;
        if (c.until) request->hold_until = now + *c.until;
        WorkerStatus status;
        status.last_frame_gpu = 1200ms;
        for (size_t i = 0; i < c.in_flight; ++i) status.in_flight.push_back({i, now});
        EXPECT_EQ(frames_held(request, status, now), c.held);
    }
}

}  // namespace
}  // namespace zerel::editor::worker
