// The profiler's records and answers: the history, stage statistics, frame
// JSON numbers, the profile document and the get_profile/clear_profile handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/json/json_writer.h"
#include "editor/app/frame_timing.h"
#include "editor/app/profile_output.h"
#include "editor/command/agent_handlers.h"
#include "editor/command/dispatch.h"
#include "editor/mcp/mcp_session.h"
#include "editor/profiler/profile_json.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

using namespace std::chrono_literals;

// A fixed instant from which the stamps below are offsets. It is well above zero, so a test can
// also place an event before the origin, as the input received at kBase - 1ms.
const ProfilerInstant kBase = ProfilerInstant(100s);

// The worker time is pinned at 2 ms by setting ready from cpu_start. The submitted and completed
// stamps stay unset, and other stages keep their defaults, so a test sees gaps and zeros unless it
// fills them in.
FrameRecord record(uint64_t id, std::chrono::nanoseconds start, float update_ms = 1.0f) {
    FrameRecord frame;
    frame.id = id;
    frame.cpu_start = kBase + start;
    frame.ready = frame.cpu_start + 2ms;
    frame.update_ms = update_ms;
    frame.size[0] = 640;
    frame.size[1] = 480;
    return frame;
}

// Each value equals its rank in sorted order, so an expected percentile can be read straight off
// as a rank.
std::vector<float> ramp(int n) {
    std::vector<float> values;
    for (int i = 1; i <= n; ++i) values.push_back(static_cast<float>(i));
    return values;
}

TEST(Profiler, StageStatsUseNearestRankAndDropBadSamples) {
    // Nearest rank takes the sample at rank ceil(0.95 * n) without interpolating: n = 20 gives
    // rank 19, n = 21 gives 19.95 rounded up to 20, and n = 120 gives 114.
    EXPECT_EQ(stage_stats(ramp(20))->p95, 19.0f);
    EXPECT_EQ(stage_stats(ramp(21))->p95, 20.0f);
    EXPECT_EQ(stage_stats(ramp(120))->p95, 114.0f);  // index 113
    std::optional<StageStats> stats = stage_stats(ramp(20));
    EXPECT_EQ(stats->latest, 20.0f);
    EXPECT_EQ(stats->max, 20.0f);
    // The sum 210 over 20 samples is exactly 10.5, which a float can hold, so plain equality works
    // here.
    EXPECT_EQ(stats->mean, 10.5f);
    EXPECT_EQ(stats->samples, 20u);
    // No usable sample yields no statistics at all, not a row of zeros. NaN, infinity and negative
    // values are dropped first, so a list made up of them ends the same way.
    EXPECT_FALSE(stage_stats({}));
    EXPECT_FALSE(stage_stats({NAN, INFINITY, -1.0f}));
    // Negative zero is not below zero, so it counts as a sample. Equality cannot tell the two
    // zeros apart, which is why the sign bit is read. The p95 of two samples is rank 2, and its
    // positive sign means -0.0 was ordered before 0.0. The latest value is the last one given,
    // sign included.
    std::optional<StageStats> zeros = stage_stats({0.0f, -0.0f});
    EXPECT_EQ(zeros->samples, 2u);
    EXPECT_TRUE(std::signbit(zeros->p95) == false && zeros->max == 0.0f);
    EXPECT_TRUE(std::signbit(zeros->latest));
}

TEST(Profiler, HistoryKeepsTheNewest120AndIgnoresStampsForLeftRecords) {
    FrameHistory history;
    // One push more than the history holds, so id 1 falls out and ids 2 to 121 stay, oldest first.
    for (uint64_t id = 1; id <= 121; ++id) history.push(record(id, std::chrono::milliseconds(id)));
    std::vector<FrameRecord> frames = history.snapshot();
    ASSERT_EQ(frames.size(), 120u);
    EXPECT_EQ(frames.front().id, 2u);
    EXPECT_EQ(frames.back().id, 121u);
    history.set_completed(1, kBase);  // evicted: nothing happens
    history.set_completed(5, kBase + 1s);
    // The front is id 2, so id 5 sits at index 3.
    EXPECT_EQ(history.snapshot()[3].completed, kBase + 1s);
    // Both parts of the view start out set, the frozen list even though it is empty, so the check
    // after clearing can see them reset.
    ProfilerViewState view{std::vector<FrameRecord>{}, 4};
    clear_profile_history(view, history);
    EXPECT_TRUE(history.snapshot().empty());
    EXPECT_FALSE(view.frozen_frames || view.selected_frame);
    // A completion that arrives after the clear must not bring its record back.
    history.set_completed(5, kBase);
    EXPECT_TRUE(history.snapshot().empty());
}

TEST(Profiler, FrameJsonWidensSinglePrecisionMilliseconds) {
    // The second frame starts 16.666667 ms after the first. The nearest float, widened to double,
    // prints as 16.666667938232422; a value computed in double throughout would print 16.666667
    // and fail the comparison.
    std::vector<FrameRecord> frames{record(1, 0ns), record(2, 16'666'667ns)};
    frames[0].submitted = frames[0].ready;
    frames[0].completed = frames[0].ready + 5ms;
    frames[1].submitted = frames[0].submitted.value() + 16'666'667ns;
    InputTiming input;
    input.received = kBase - 1ms;
    input.source = "mcp";
    input.id = 3;
    frames[1].inputs.push_back(input);
    // The context carries the time origin and the whole list, because the interval of record 1
    // needs the submission stamp of record 0.
    FrameJsonContext context{kBase, &frames};
    JsonValue second = frame_record_json(context, 1, frames[1]);
    const JsonMap& fields = second.as_object();
    // The count pins the set of keys: a missing measurement such as gpu stays in the object as
    // null and is not left out.
    EXPECT_EQ(fields.size(), 26u);
    EXPECT_EQ(json_to_compact_text(*fields.find("cpu_start_ms")), "16.666667938232422");
    EXPECT_EQ(json_to_compact_text(*fields.find("submission_interval_ms")), "16.666667938232422");
    EXPECT_TRUE(fields.find("gpu")->is_null());
    EXPECT_EQ(json_to_compact_text(*fields.find("size")), "[640,480]");
    const JsonMap& input_json = fields.find("inputs")->as_array()[0].as_object();
    EXPECT_EQ(input_json.size(), 13u);
    EXPECT_EQ(json_to_compact_text(*input_json.find("received_ms")), "-1.0");
    EXPECT_TRUE(input_json.find("input_to_publish_ms")->is_null());
    JsonValue first = frame_record_json(context, 0, frames[0]);
    // Record 0 has no earlier record. Both values are null although it has its own completion
    // stamp and a later record exists.
    EXPECT_TRUE(first.as_object().find("callback_to_next_submit_ms")->is_null());
    EXPECT_TRUE(first.as_object().find("submission_interval_ms")->is_null());
    // Without an origin a point in time cannot be placed, so cpu_start_ms is null. A duration such
    // as ready minus cpu_start needs no origin and still comes out as 2.0.
    JsonValue no_origin = frame_record_json(FrameJsonContext{std::nullopt, &frames}, 0, frames[0]);
    EXPECT_TRUE(no_origin.as_object().find("cpu_start_ms")->is_null());
    EXPECT_EQ(json_to_compact_text(*no_origin.as_object().find("cpu_worker_ms")), "2.0");
}

TEST(Profiler, ProfileDocumentOfAnEmptyAndAFilledHistory) {
    JsonValue empty = profile_json_of({});
    const JsonMap& statistics = empty.as_object().find("statistics")->as_object();
    // An empty history keeps the full set of statistics keys, each with a null value, so a reader
    // can rely on the keys being there.
    EXPECT_EQ(statistics.size(), 39u);
    for (const JsonMember& member : statistics) EXPECT_TRUE(member.value.is_null()) << member.key;
    EXPECT_EQ(*empty.as_object().find("history_capacity"), JsonValue(120u));
    EXPECT_EQ(empty.as_object().find("timing_notes")->as_array().size(), 8u);
    EXPECT_TRUE(empty.as_object().find("frames")->as_array().empty());

    std::vector<FrameRecord> frames;
    // The update times run from 1 to 20, the same ramp as above, so p95 is 19 and the mean 10.5.
    for (int i = 1; i <= 20; ++i) frames.push_back(record(i, std::chrono::milliseconds(16 * i), float(i)));
    JsonValue filled = profile_json_of(frames);
    const JsonMap& stats = filled.as_object().find("statistics")->as_object();
    EXPECT_EQ(json_to_compact_text(*stats.find("update_ms")),
              R"({"latest":20.0,"max":20.0,"mean":10.5,"p95":19.0,"samples":20})");
    // A CPU stage left at its default zero counts as 20 real samples. A GPU stage or interval that
    // was not measured gives null instead.
    EXPECT_EQ(json_to_compact_text(*stats.find("CPU Fixed scripts")),
              R"({"latest":0.0,"max":0.0,"mean":0.0,"p95":0.0,"samples":20})");
    EXPECT_TRUE(stats.find("GPU Sky")->is_null());
    EXPECT_TRUE(stats.find("submission_interval_ms")->is_null());
}

class ProfileHandlerTest : public AppFixture {};

TEST_F(ProfileHandlerTest, GetProfileTrimsFramesAndClearEmptiesTheHistory) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    // Records go straight into the app's history, so no frame has to be drawn for the handler to
    // have data.
    for (int i = 1; i <= 40; ++i) app->frame_history->push(record(i, std::chrono::milliseconds(i)));
    auto profile = [&](std::string_view arguments) {
        Result<JsonValue> answer = get_profile_handler(*app, *parse_json_text(arguments));
        EXPECT_TRUE(answer.ok());
        EXPECT_TRUE(answer->as_object().contains("status"));
        // The lambda returns the map by value. The found object belongs to the local answer, so a
        // reference to it would dangle once the lambda ends.
        return answer->as_object().find("profile")->as_object();
    };
    // Without frame_limit no frames are sent, but available_frames still tells how many there are.
    JsonMap none = profile("{}");
    EXPECT_EQ(*none.find("available_frames"), JsonValue(40u));
    EXPECT_TRUE(none.find("frames")->as_array().empty());
    JsonMap all = profile(R"({"frame_limit":120})");
    EXPECT_EQ(all.find("frames")->as_array().size(), 40u);
    JsonMap newest = profile(R"({"frame_limit":10})");
    ASSERT_EQ(newest.find("frames")->as_array().size(), 10u);
    // The last 10 of ids 1 to 40 begin at 31: trimming drops the oldest and keeps the order.
    EXPECT_EQ(*newest.find("frames")->as_array()[0].as_object().find("id"), JsonValue(31u));
    EXPECT_EQ(json_to_compact_text(*clear_profile_handler(*app, JsonMap())), R"({"cleared":true})");
    EXPECT_EQ(*profile("{}").find("available_frames"), JsonValue(0u));
}

TEST_F(ProfileHandlerTest, McpAccessStartsAndStopsTheSession) {
    // Must come before the listener starts, so that its session file lands in the test's own
    // folder, where the checks below look for it.
    env.set("XDG_RUNTIME_DIR", (folder.path()).c_str());
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    ASSERT_TRUE(start_mcp_listener(*app).ok());
    // Flattens success and failure into one text, so a refused command shows its message in the
    // failed comparison.
    auto access = [&](std::string_view arguments) {
        Result<JsonValue> answer = dispatch_command(*app, "mcp.access", *parse_json_text(arguments));
        return answer.ok() ? json_to_compact_text(*answer) : answer.error().one_line();
    };
    EXPECT_EQ(access(R"({"enabled":false})"), R"({"enabled":false})");
    EXPECT_FALSE(app->mcp_session);
    // Turning access off must also take the published file away, or clients would go on finding a
    // session that has ended.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("zerel-mcp-"));
    EXPECT_EQ(access(R"({"enabled":true})"), R"({"enabled":true})");
    ASSERT_TRUE(app->mcp_session);
    // The cast to a reference throws if the session is of another type, which fails the test.
    EXPECT_TRUE(std::filesystem::exists(dynamic_cast<LoopbackMcpSession&>(*app->mcp_session).session_file));
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

TEST(FrameTimingCounters, CountsIntervalsOfTheLastSecond) {
    using Instant = FrameTiming::Instant;
    const Instant t{};
    FrameTiming fresh;
    EXPECT_EQ(fresh.frames_in_last_second(t), 0u);
    EXPECT_EQ(fresh.mean_frame_ms(t), 0.0);
    FrameTiming one;
    one.record_frame(t);
    // One stamp makes no interval, so the count is 0, while the mean falls back to the time since
    // that stamp.
    EXPECT_EQ(one.frames_in_last_second(t + 5ms), 0u);
    EXPECT_FLOAT_EQ(one.mean_frame_ms(t + 5ms), 5.0f);
    FrameTiming two;
    two.record_frame(t);
    two.record_frame(t + 10ms);
    EXPECT_EQ(two.frames_in_last_second(t + 15ms), 1u);
    // The mean is the time from the oldest kept stamp to now, divided by the intervals: 15 ms over
    // 1. The wait since the last frame counts, so a stall shows up before the next frame arrives.
    EXPECT_FLOAT_EQ(two.mean_frame_ms(t + 15ms), 15.0f);
    FrameTiming steady;
    // 61 stamps make 60 intervals, and 960 ms over 60 is 16 ms.
    for (int i = 0; i <= 60; ++i) steady.record_frame(t + i * 16ms);
    EXPECT_EQ(steady.frames_in_last_second(t + 960ms), 60u);
    EXPECT_FLOAT_EQ(steady.mean_frame_ms(t + 960ms), 16.0f);
    FrameTiming exact;
    exact.record_frame(t);
    exact.record_frame(t + 10ms);
    exact.record_frame(t + 1010ms);  // the frame at 10 ms is one second old
    // Recording at 1010 ms drops the stamp at 0 and also the one aged exactly one second, so the
    // window excludes its far edge.
    EXPECT_EQ(exact.frames.size(), 1u);
    EXPECT_EQ(exact.frames_in_last_second(t + 3s), 0u);
    // The newest stamp is still used after more than a second without frames: 3000 - 1010 = 1990
    // ms.
    EXPECT_FLOAT_EQ(exact.mean_frame_ms(t + 3s), 1990.0f);
}

TEST(ProfileOutputFit, OldestFramesAreDroppedUntilTheDocumentFits) {
    JsonArray frames;
    // Each frame costs 50,003 bytes of text: its characters, two quotes and a comma. The letter
    // marks the position, so the check below can tell which end was dropped.
    for (int i = 0; i < 120; ++i) frames.push_back(std::string(50'000, 'a' + i % 26));
    JsonMap profile;
    profile.insert_or_assign("frames", std::move(frames));
    JsonMap document;
    document.insert_or_assign("profile", std::move(profile));
    JsonValue value(std::move(document));
    std::string text = fitted_profile_output_text(value);
    EXPECT_LE(text.size(), kProfileOutputLimit);
    const JsonArray& kept = value.as_object().find("profile")->as_object().find("frames")->as_array();
    EXPECT_EQ(kept.size(), 83u);  // 83 frames of 50,003 bytes fit, 84 do not
    // Index 119 gives the letter 'p'. Had the newest frames been dropped instead, the last one
    // kept would be index 82, an 'e'.
    EXPECT_EQ(kept.back().as_string()[0], 'a' + 119 % 26);
    // The value is trimmed in place, so the caller's document and the returned text must agree.
    EXPECT_EQ(text, json_to_compact_text(value));
}

}  // namespace
}  // namespace zerel::editor
