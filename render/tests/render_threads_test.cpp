// The renderer's background threads with fakes: the level-of-detail TLAS job on "zerel-tlas" and
// the Ray Reconstruction pipelines on "zerel-rr-pipelines".
#include <gtest/gtest.h>

#include <algorithm>

#include "render/accel/tlas_job_slot.h"
#include "render/renderer/rr_pipeline_thread.h"
#include "render/tests/env_table.h"

namespace zerel::render {
namespace {

// Takes two kinds of background work through their hand-over to the frame, with a replaceable
// spawner that can force a failed start. A TLAS job is queued, started and finished, and finishing
// returns the job beside its structure and empties the slot. Pipelines pass through a slot that is
// set once. When their thread cannot start there is no slot, and the frame builds the value itself
// and keeps it.
ThreadSpawner failing_spawner() {
    return [](std::string, std::function<void()>) -> Result<NamedThread> {
        return make_error("Resource temporarily unavailable");
    };
}

TlasBuildJob job_with(AccelDevice& device, std::vector<SlotUpdate> updates) {
    TlasBuildJob job;
    job.tlas = device.create_tlas("Scene RT TLAS", 4);
    job.updates = std::move(updates);
    // These two values travel with the job, and the tests expect them back unchanged whether or
    // not a structure was built.
    job.changed_slots = {2};
    job.delta = 9;
    return job;
}

TEST(TlasJobSlot, TheThreadAppliesTheUpdatesBuildsAndSubmits) {
    struct Case {
        const char* name;
        std::vector<SlotUpdate> updates;
    };
    // The case table needs a BLAS before any case has its own device, so a separate device makes
    // it.
    RecordingAccelDevice probe;
    const BlasRef blas = probe.build_blas("Shared RT mesh BLAS", {{0, 3, GeometryFlags::Opaque}});
    const Case cases[] = {
        {"one instance", {{2, TlasInstance{blas, {}, 7, 1}}}},
        {"no updates still rebuilds", {}},
    };
    for (const Case& c : cases) {
        RecordingAccelDevice device;
        TlasJobSlot slot(device);
        slot.queue(job_with(device, c.updates));
        EXPECT_FALSE(slot.finished()) << c.name;  // queued, not started
        slot.start();
        auto done = slot.finish();
        ASSERT_TRUE(done && done->tlas) << c.name;
        EXPECT_TRUE(slot.empty()) << c.name;
        // Exactly one build is expected in both cases, so an empty update list must not skip it.
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(),
                             "build Scene RT TLAS on Level-of-detail RT TLAS"),
                  1)
            << c.name;
        // Slot 2 is filled only in the case that carries an update, which shows that the update
        // reached the structure handed back.
        EXPECT_EQ(done->tlas->slots[2].has_value(), !c.updates.empty()) << c.name;
        EXPECT_EQ(done->job.changed_slots, std::vector<uint32_t>{2}) << c.name;
        EXPECT_EQ(done->job.delta, 9u) << c.name;
        // The submission has to be the last call, after the build was recorded.
        EXPECT_EQ(device.calls.back(), "submit Level-of-detail RT TLAS") << c.name;
    }
}

TEST(TlasJobSlot, AThreadThatCannotStartDropsTheStructure) {
    RecordingAccelDevice device;
    TlasJobSlot slot(device, failing_spawner());
    slot.queue(job_with(device, {}));
    slot.start();
    // The slot counts as finished although no thread ran, so a caller that polls before collecting
    // still gets the job back.
    EXPECT_TRUE(slot.finished());
    auto done = slot.finish();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tlas, nullptr);
    EXPECT_EQ(done->job.delta, 9u);
    EXPECT_FALSE(slot.finish());  // nothing left
}

TEST(TlasJobSlot, FinishStartsAQueuedJobOnANamedThread) {
    RecordingAccelDevice device;
    std::string seen;
    // Wraps the real spawner and notes the name before it is moved away.
    TlasJobSlot slot(device, [&](std::string name, std::function<void()> body) {
        seen = name;
        return NamedThread::spawn(std::move(name), std::move(body));
    });
    slot.queue(job_with(device, {}));
    // No start call comes first: finish has to start the queued job itself and then wait for it.
    auto done = slot.finish();
    EXPECT_EQ(seen, "zerel-tlas");
    ASSERT_TRUE(done && done->tlas);
}

TEST(RrPipelineThread, FillsTheSlotOnceAndLogsOnRequest) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool logged;
    };
    // The presence of the variable decides, not its value: an empty string and "0" both turn the
    // log line on.
    const Case cases[] = {
        {"unset", {}, false},
        {"empty value", {{"ZEREL_PIPELINE_LOG", ""}}, true},
        {"any value", {{"ZEREL_PIPELINE_LOG", "0"}}, true},
    };
    for (const Case& c : cases) {
        SetOnceSlot<int> slot;
        std::vector<std::string> lines;
        rr_pipeline_thread<int>(
            slot, [] { return 1; }, nullptr, test::env_of(c.env),
            [&](const std::string& line) { lines.push_back(line); });
        rr_pipeline_thread<int>(
            slot, [] { return 2; }, nullptr, test::env_of(c.env), [](const std::string&) {});
        EXPECT_EQ(slot.wait(), 1) << c.name;  // the later set is dropped
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u) << c.name;
        if (c.logged) {
            EXPECT_TRUE(lines[0].starts_with("ZEREL: NVIDIA RR pipelines compiled in ")) << lines[0];
            EXPECT_TRUE(lines[0].ends_with(" ms\n")) << lines[0];
            // The time is printed in whole milliseconds, so the line holds no decimal point.
            EXPECT_EQ(lines[0].find('.'), std::string::npos) << lines[0];
        }
    }
}

TEST(RrPipelineThread, NoSlotWhenTheThreadCannotStartSoTheFrameBuildsOnce) {
    int builds = 0;
    std::function<int()> build = [&] { return ++builds; };
    auto slot = start_rr_pipeline_thread<int>(build, nullptr, test::env_of({}), failing_spawner());
    EXPECT_EQ(slot, nullptr);
    // Keeps what the frame built itself. The first call builds 1 and stores it, and the second
    // returns that 1; without the store it would build again and give 2.
    std::optional<int> built_here;
    EXPECT_EQ(rr_pipelines_for_frame<int>(slot, built_here, build), 1);
    EXPECT_EQ(rr_pipelines_for_frame<int>(slot, built_here, build), 1);
    EXPECT_EQ(builds, 1);
}

TEST(RrPipelineThread, TheFrameWaitsForTheThreadsSet) {
    auto slot = start_rr_pipeline_thread<int>([] { return 5; }, nullptr, test::env_of({}));
    ASSERT_NE(slot, nullptr);
    std::optional<int> built_here;
    // The frame's own builder would give 6, so 5 proves that the value came from the thread.
    EXPECT_EQ(rr_pipelines_for_frame<int>(slot, built_here, [] { return 6; }), 5);
    EXPECT_FALSE(built_here);
}

}  // namespace
}  // namespace zerel::render
