// An input shown by a prepared frame, followed through the UI's submission on the shared device,
// the latency observer's polls and the present, into the profiler's latency statistics.
#include <gtest/gtest.h>

#include <thread>

#include "editor/profiler/profile_json.h"
#include "editor/worker/gpu_device_poller.h"
#include "editor/worker/present_tracker.h"
#include "editor/worker/profile_bridge.h"
#include "render/gpu/recording_device.h"
#include "tests/eventually.h"

namespace zerel::editor::worker {
namespace {

using namespace std::chrono_literals;

// A missing key is reported as a failure and yields an empty list, so a caller that checks the
// size first stops before it reads a sample. ASSERT macros cannot be used here because the
// function returns a value.
std::vector<float> samples_of(const std::vector<editor::FrameRecord>& records, const std::string& key) {
    for (ProfileSampleRow& row : profile_sample_rows(records))
        if (row.key == key) return row.samples;
    ADD_FAILURE() << "no row " << key;
    return {};
}

TEST(PresentLatency, AnInputShownByAPaintedFrameGetsLatencySamples) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    // The two ends part ways: the receiver goes to the observer thread and the sender to the
    // tracker, which makes this channel the link between submitting and polling.
    auto [sender, receiver] = make_bounded_channel<SubmissionDone>(kLatencyQueueCapacity);
    auto poller = std::make_shared<GpuDevicePoller>(device, render::create_gpu_error_slot(*device));
    // Holding the receiver in a shared_ptr lets the closure be copied without copying the receiver
    // itself. The thread body moves it out, so the closure is good for one run.
    auto observer =
        NamedThread::spawn("zerel-latency-observer",
                           [receiver = std::make_shared<Receiver<SubmissionDone>>(std::move(receiver)),
                            poller]() mutable { latency_observer_thread(std::move(*receiver), poller); });
    ASSERT_TRUE(observer.ok());

    const Instant input_seen = std::chrono::steady_clock::now();
    auto history = std::make_shared<ProfileHistory>();
    // The watermark equals the number of the frame's one input, 5, which marks that input as
    // included in what the frame shows.
    ProfileFrame frame{.id = 4, .prepare_start = input_seen + 1ms, .input_watermark = 5};
    frame.inputs = {{.event = {.number = 5, .received = input_seen, .published = input_seen + 1ms},
                     .taken = input_seen + 1ms,
                     .prepared = input_seen + 2ms}};
    push_profile_frame(*history, frame);
    int repaints = 0;
    PresentTracker tracker(
        history, [&] { ++repaints; }, std::move(sender), std::move(observer).value());
    // Two numberings meet here: published frame 7 stands for profile frame 4. Displaying 7 is what
    // makes the submission below report frame 4, so the pair has to be noted first.
    PresentTracker::note_published(tracker.lock().state, 7, 4);
    tracker.set_displayed_frame(7);

    DeviceUiQueue queue(*device, [](void*) {});
    ASSERT_TRUE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen));
    const GpuFrameHook::Submitted submitted = submit_ui(&tracker, queue);
    ASSERT_TRUE(submitted.tracked);
    EXPECT_EQ(submitted.frame_id, 4u);
    const Instant before = std::chrono::steady_clock::now();
    // The present is given a start and an end exactly 1 ms apart, which fixes the difference
    // between the two latency samples checked at the end.
    tracker.record_present(submitted.frame_id, before, before + 1ms);

    // Nobody but the observer polls the device: its poll runs the submission's completion.
    ASSERT_TRUE(
        eventually([&] { return tracker.in_flight() == 0; }, "the observer to see the submission end"));

    // The record passes through both histories, the worker's and then the UI's, so the input's
    // timestamps must survive the conversion and the hand-over.
    FrameHistory profiled;
    profiled.replace_from_worker(profiler_records(*history));
    const std::vector<editor::FrameRecord> records = profiled.snapshot();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].inputs.size(), 1u);
    EXPECT_EQ(records[0].inputs[0].received, input_seen);
    for (const char* key : {"input_to_present_call_ms", "input_to_present_return_ms"}) {
        const std::vector<float> samples = samples_of(records, key);
        ASSERT_EQ(samples.size(), 1u) << key;
        EXPECT_GE(samples[0], 0.0f) << key;
    }
    // Both samples count from the same received time, so only the 1 ms between the present's call
    // and its return is left. The tolerance covers float rounding.
    EXPECT_NEAR(samples_of(records, "input_to_present_return_ms")[0] -
                    samples_of(records, "input_to_present_call_ms")[0],
                1.0f, 0.01f);
    EXPECT_TRUE(records[0].ui_completed) << "stamped by the observer's poll";
}

// Two bands of a traced frame on the GPU: a window's present would wait for both, so it is declined and the
// worker holds its next band back until the paint is submitted; a band's end asks for the paint.
TEST(PresentLatency, APaintWaitsBehindOneTracedBandAtMost) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    int repaints = 0;
    // With no channel and an empty thread nothing observes submissions here; the test sets the
    // gate's counters by hand.
    PresentTracker tracker(
        std::make_shared<ProfileHistory>(), [&] { ++repaints; }, std::nullopt, NamedThread());
    BandGate& gate = *tracker.band_gate();
    constexpr auto kWindow = GpuFrameHook::PaintTarget::Window;
    EXPECT_TRUE(tracker.may_paint(kWindow));
    // Cleared so that the checks below see only what their own calls raise.
    gate.paint_wanted = false;

    gate.bands_on_gpu = 2;
    EXPECT_TRUE(tracker.may_paint(GpuFrameHook::PaintTarget::Offscreen)) << "an off-screen paint never waits";
    EXPECT_FALSE(gate.paint_wanted.load());
    // The refusal has a second effect: it raises paint_wanted, the flag that the worker's side of
    // the gate looks at.
    EXPECT_FALSE(tracker.may_paint(kWindow));
    EXPECT_TRUE(gate.paint_wanted.load());
    // The gate's request ends in the callback given to the tracker's constructor, hence the
    // counter.
    gate.request_repaint();
    EXPECT_EQ(repaints, 1);
    gate.bands_on_gpu = 1;
    ASSERT_TRUE(tracker.may_paint(kWindow));
    DeviceUiQueue queue(*device, [](void*) {});
    (void)submit_ui(&tracker, queue);
    // Submitting the paint is what lowers the flag; being allowed to paint is not the end of the
    // wait.
    EXPECT_FALSE(gate.paint_wanted.load());
}

// A frame timed by its passes alone keeps its GPU time but gives no queue-minus-viewport sample.
TEST(PresentLatency, OnlyWholeFrameGpuTimesAreTakenFromTheQueueTime) {
    ProfileHistory history;
    const Instant t0 = std::chrono::steady_clock::now();
    // Frames 1 and 2 have the same times and differ only in the complete flag, so a difference in
    // their samples can come from nothing else.
    for (const bool complete : {true, false}) {
        ProfileFrame frame{.id = complete ? 1u : 2u, .prepare_start = t0};
        frame.submit_start = frame.submit_end = t0;
        frame.gpu_completed = t0 + 10ms;
        frame.gpu = GpuFrameReadout{frame.id, 4.0f, {{0.0f, 4.0f, 2}}, complete};
        push_profile_frame(history, std::move(frame));
    }
    const std::vector<editor::FrameRecord> records = profiler_records(history);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].gpu->complete);
    EXPECT_FALSE(records[1].gpu->complete);
    EXPECT_EQ(samples_of(records, "gpu_viewport_ms").size(), 2u);
    // Only frame 1 counts: 10 ms from submission to completion less 4 ms of GPU time leaves 6 ms.
    EXPECT_EQ(samples_of(records, "queue_minus_viewport_ms"), std::vector<float>{6.0f});
}

TEST(PresentLatency, ClearedRecordsStayOutWhenTheWorkerHistoryIsTakenAgain) {
    FrameHistory profiled;
    // Records that carry nothing but an id, which is enough to tell old frames from new ones.
    auto records_with = [](std::initializer_list<uint64_t> ids) {
        std::vector<editor::FrameRecord> records;
        for (uint64_t id : ids) records.push_back({.id = id});
        return records;
    };
    profiled.replace_from_worker(records_with({1, 2}));
    profiled.clear();
    // The worker still holds frames 1 and 2 and sends them again with 3. clear() must therefore
    // leave a mark of what was dropped; emptying the list alone would let the old frames return.
    profiled.replace_from_worker(records_with({1, 2, 3}));
    const auto held = profiled.snapshot();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].id, 3u);
}

}  // namespace
}  // namespace zerel::editor::worker
