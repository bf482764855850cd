// The play viewport's reports to the game: pointer fractions, -1 outside,
// a report sent only when it changed, and recorded game-UI events passed on.
#include <gtest/gtest.h>

#include "editor/app/host_interfaces.h"
#include "editor/ui/viewport/play_report.h"

namespace zerel::editor {
namespace {

// Builds reports with viewport_report and passes them to send_play_reports, with a worker that
// records what reaches it in place of a game process. The first test checks the values of single
// reports. The second makes a series of calls that share one `last` value and one worker, so their
// order matters: each expected count includes the sends before it.
struct RecordingWorker final : FrameWorker {
    void send(PipelineCommand) override {}
    bool finished() const override { return false; }
    WorkerStatusReport status() const override { return {}; }
    uint64_t next_play_epoch() override { return 1; }
    void send_game_ui_events(uint64_t session, std::vector<GameUiEvent> events) override {
        // Only the session and the number of events are kept, enough to tell one batch of two from
        // two batches of one.
        event_batches.push_back({session, events.size()});
    }
    void send_viewport_report(uint64_t session, std::array<float, 5> sizes, uint32_t hovered,
                              uint32_t pressed) override {
        reports.push_back({session, sizes, hovered, pressed});
    }
    std::vector<std::pair<uint64_t, size_t>> event_batches;
    std::vector<ViewportReportValues> reports;
};

TEST(ViewportPlayReport, PointerIsAFractionInsideAndMinusOneOutside) {
    // The corners are (100, 50) and (500, 250), so pointer (300, 150) gives 200/400 and 100/200.
    // The edges count as inside: y 250 still gives 1, y 251 gives -1.
    const ScreenRect rect{100, 50, 500, 250};
    struct Case {
        std::optional<Vec2> pointer;
        float x, y;
    } cases[] = {{Vec2{300, 150}, 0.5f, 0.5f},
                 {Vec2{100, 250}, 0.0f, 1.0f},
                 {Vec2{99, 150}, -1, -1},
                 {Vec2{300, 251}, -1, -1},
                 {std::nullopt, -1, -1}};
    for (const Case& c : cases) {
        ViewportReportValues report = viewport_report(7, rect, 800, 400, 2.0f, c.pointer, 3, 0);
        EXPECT_EQ(report.session, 7u);
        EXPECT_EQ(report.sizes[0], 800.0f);
        EXPECT_EQ(report.sizes[1], 400.0f);
        EXPECT_EQ(report.sizes[2], 2.0f);
        EXPECT_FLOAT_EQ(report.sizes[3], c.x);
        EXPECT_FLOAT_EQ(report.sizes[4], c.y);
        EXPECT_EQ(report.hovered, 3u);
    }
}

TEST(ViewportPlayReport, SentOnlyWhenChangedAndEventsWhenRecorded) {
    RecordingWorker worker;
    // Empty at first, so the first report has nothing to equal and is sent.
    std::optional<ViewportReportValues> last;
    const ScreenRect rect{0, 0, 100, 100};
    send_play_reports(worker, viewport_report(1, rect, 100, 100, 1, Vec2{50, 50}, 0, 0), last, {});
    send_play_reports(worker, viewport_report(1, rect, 100, 100, 1, Vec2{50, 50}, 0, 0), last, {});
    EXPECT_EQ(worker.reports.size(), 1u);
    EXPECT_TRUE(worker.event_batches.empty());
    // Only `pressed` differs from the last report, 0 to 9, and that is enough to send again.
    send_play_reports(worker, viewport_report(1, rect, 100, 100, 1, Vec2{50, 50}, 0, 9), last,
                      {GameUiEvent{9, 1.0f}, GameUiEvent{9, 0.0f}});
    ASSERT_EQ(worker.reports.size(), 2u);
    EXPECT_EQ(worker.reports[1].pressed, 9u);
    ASSERT_EQ(worker.event_batches.size(), 1u);
    EXPECT_EQ(worker.event_batches[0], (std::pair<uint64_t, size_t>{1, 2}));
    // A new session reports again even with the same values.
    send_play_reports(worker, viewport_report(2, rect, 100, 100, 1, Vec2{50, 50}, 0, 9), last, {});
    EXPECT_EQ(worker.reports.size(), 3u);
}

}  // namespace
}  // namespace zerel::editor
