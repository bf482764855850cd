// The game's interface over the play viewport: events go to the game only on
// the first pass of a frame, the pointer state only when it changed or the
// session is new, every error text is reported in each pass that has it, and
// a click on a game button in the viewport reaches the game as one event.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "editor/play/simulation.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/viewport/play_game_ui.h"
#include "editor/ui/viewport/viewport_state.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// Takes the place of the real worker: it keeps what the editor sends and hands back whatever frame
// the test has set. Pipeline commands are ignored, and it never reports itself finished.
struct RecordingWorker final : FrameWorker {
    void send(PipelineCommand) override {}
    bool finished() const override { return false; }
    WorkerStatusReport status() const override { return {}; }
    uint64_t next_play_epoch() override { return ++epochs; }
    void send_game_ui_events(uint64_t session, std::vector<GameUiEvent> events) override {
        event_batches.push_back({session, std::move(events)});
    }
    void send_viewport_report(uint64_t session, std::array<float, 5> sizes, uint32_t hovered,
                              uint32_t pressed) override {
        reports.push_back({session, sizes, hovered, pressed});
    }
    std::shared_ptr<const PlayFrame> latest_frame() const override { return frame; }

    // Incremented before use, so the first epoch handed out is 41.
    uint64_t epochs = 40;
    std::shared_ptr<const PlayFrame> frame;
    // One entry per call, even for an empty list, so the size counts sends and not events.
    std::vector<std::pair<uint64_t, std::vector<GameUiEvent>>> event_batches;
    std::vector<SentGameUiPointer> reports;
};

// Builds one paint result with event ids counting up from 7, so two events get ids 7 and 8. The
// pressed widget is left at its default.
GameUiPaintOutput output_with(float pointer_x, uint32_t hovered, size_t events) {
    GameUiPaintOutput output;
    output.size_px = {800, 600};
    output.pixels_per_point = 2;
    output.pointer = {pointer_x, 0.5f};
    output.hovered_widget = hovered;
    for (size_t i = 0; i < events; ++i) output.events.push_back({uint32_t(7 + i), 1.0f});
    return output;
}

// The rows form one sequence, because the last sent state passes from row to row. Reordering them
// changes what counts as a change.
TEST(PlayGameUi, EventsOnTheFirstPassAndPointerStateOnChangeOrNewSession) {
    struct Pass {
        const char* what;
        uint64_t session;
        bool first_pass;
        float pointer_x;
        uint32_t hovered;
        size_t events;
        size_t events_sent;
        bool pointer_sent;
    };
    // Events follow the pass alone: row two sends its two events although the pointer state is
    // unchanged. In the sixth row only the session differs from the fifth, and that is enough to
    // send the pointer state again.
    const Pass passes[] = {
        {"first state of a session", 1, true, 0.25f, 0, 1, 1, true},
        {"same state again", 1, true, 0.25f, 0, 2, 2, false},
        {"a second pass drops events and changes", 1, false, 0.75f, 3, 1, 0, false},
        {"the pointer moved", 1, true, 0.75f, 0, 0, 0, true},
        {"hover changed", 1, true, 0.75f, 3, 0, 0, true},
        {"a new session sends the same state", 2, true, 0.75f, 3, 0, 0, true},
        {"unchanged in that session", 2, true, 0.75f, 3, 0, 0, false},
    };
    // Read and updated by game_ui_sends. It starts empty, so the first row has nothing to match
    // and must send.
    std::optional<SentGameUiPointer> last;
    for (const Pass& pass : passes) {
        const GameUiSends sends = game_ui_sends(output_with(pass.pointer_x, pass.hovered, pass.events),
                                                pass.session, pass.first_pass, last);
        EXPECT_EQ(sends.events.size(), pass.events_sent) << pass.what;
        EXPECT_EQ(sends.pointer.has_value(), pass.pointer_sent) << pass.what;
        if (sends.pointer) {
            // The five values are width, height, pixels per point and the pointer's x and y; the
            // final 0 is the pressed widget.
            const SentGameUiPointer expected{
                pass.session, {800, 600, 2, pass.pointer_x, 0.5f}, pass.hovered, 0};
            EXPECT_EQ(*sends.pointer, expected) << pass.what;
            EXPECT_EQ(last, expected) << pass.what;
        }
    }
}

TEST_F(AppFixture, GameUiErrorsAreReportedInEveryPassThatHasThem) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    auto owned = std::make_unique<RecordingWorker>();
    // The reference is taken before ownership moves to the app. Moving the unique_ptr does not
    // move the worker, so the reference holds for as long as the app keeps it.
    RecordingWorker& worker = *owned;
    app->pipeline.worker = std::move(owned);
    // Set directly, without starting play; the recorded batch must carry this number as its
    // session.
    app->play_epoch = 5;
    // Creating the app may already have logged something, so the checks count from here.
    const size_t console_before = app->console_log.size();
    GameUiPaintOutput output = output_with(0.5f, 0, 1);
    output.messages = {"Game UI image a.png: path leaves the project", "Game UI font f.ttf: not a font file"};
    // The same output is delivered as the first pass and then as a later one. Messages are logged
    // both times, while events and pointer state go out only the first time.
    deliver_game_ui_output(*app, output, true);
    deliver_game_ui_output(*app, output, false);
    // Two messages in two passes make four lines. This must hold before the loop below pairs lines
    // with messages.
    ASSERT_EQ(app->console_log.size(), console_before + 4);
    for (size_t i = console_before; i < app->console_log.size(); ++i) {
        EXPECT_TRUE(app->console_log[i].is_error);
        // Offsets 0, 1, 2, 3 map to messages 0, 1, 0, 1, so the order within each pass is checked
        // too.
        EXPECT_EQ(app->console_log[i].message, output.messages[(i - console_before) % 2]);
    }
    ASSERT_TRUE(app->last_activity);
    // Each message replaces the activity text, so the last one remains.
    EXPECT_EQ(app->last_activity->text, "Game UI font f.ttf: not a font file");
    // The second pass of the frame sent nothing.
    ASSERT_EQ(worker.event_batches.size(), 1u);
    EXPECT_EQ(worker.event_batches[0].first, 5u);
    EXPECT_EQ(worker.reports.size(), 1u);
}

// A playing game's HUD: one button in its own look, one panel with text.
std::shared_ptr<const PlayFrame> hud_frame(uint64_t session) {
    auto ui = std::make_shared<GameUiFrame>();
    DecodedWidget button;
    button.widget.id = 10;
    button.widget.kind = static_cast<uint32_t>(GameUiKind::Button);
    button.widget.flags = kCustomStyle;
    // Position and size are fractions of the viewport: the button spans 0.1 to 0.4 across and 0.1
    // to 0.3 down, with its centre at (0.25, 0.2), where the tests click.
    button.widget.position = {0.1f, 0.1f};
    button.widget.size = {0.3f, 0.2f};
    button.widget.colors[2] = button.widget.colors[3] = 1;
    button.text = "Click me";
    ui->widgets.push_back(button);
    auto frame = std::make_shared<PlayFrame>();
    // The interface is shown only if this equals the app's current play epoch.
    frame->session = session;
    frame->playing = true;
    frame->ui = std::move(ui);
    return frame;
}

// Runs the whole editor interface against a recording worker, with a game already playing and a
// HUD frame ready.
class PlayGameUiPanel : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        auto owned = std::make_unique<RecordingWorker>();
        worker = owned.get();
        app->pipeline.worker = std::move(owned);
        app->scene.objects.clear();
        // Play starts after the worker is replaced, so that the recording worker receives the
        // start. The frame comes last because it needs the epoch that starting play sets.
        app->start_play();
        ASSERT_TRUE(app->playing);
        worker->frame = hud_frame(app->play_epoch);
    }

    void body(FrameInput& input) {
        // The injected input must be handed over before the pass that consumes it.
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, {});
    }

    std::unique_ptr<EditorApp> app;
    // Not owned: the app's pipeline holds the worker, so this pointer is valid only while that
    // worker stays in place.
    RecordingWorker* worker = nullptr;
    UiHarness harness;
    EditorUi ui;
};

TEST_F(PlayGameUiPanel, AClickOnTheGamesButtonReachesTheGameOnce) {
    // The viewport rectangle is known only after a pass has laid out the panels, and the click
    // position is derived from it.
    harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.viewport_rect);
    const ScreenRect rect = *ui.viewport_rect;
    const float width = rect.max_x - rect.min_x, height = rect.max_y - rect.min_y;
    ASSERT_FALSE(worker->reports.empty());
    EXPECT_EQ(worker->reports.back().session, app->play_epoch);
    EXPECT_FLOAT_EQ(worker->reports.back().values[0], width);  // one pixel per point here
    EXPECT_FLOAT_EQ(worker->reports.back().values[1], height);
    // The button's centre in screen points. In a viewport 800 wide and 600 high this is 200 right
    // of and 120 below its top left corner.
    const float x = rect.min_x + 0.25f * width, y = rect.min_y + 0.2f * height;
    // Doubled braces are fmt's escape for literal ones, so the text sent is a JSON object with one
    // click event.
    ASSERT_TRUE(harness.send(fmt::format(R"({{"events":[{{"click":[{},{}]}}]}})", x, y)).ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    // Further frames give a wrongly repeated event the chance to appear before the batches are
    // counted.
    for (int i = 0; i < 3; ++i) harness.frame([&](FrameInput& input) { body(input); });

    ASSERT_EQ(worker->event_batches.size(), 1u);
    EXPECT_EQ(worker->event_batches[0].first, app->play_epoch);
    ASSERT_EQ(worker->event_batches[0].second.size(), 1u);
    EXPECT_EQ(worker->event_batches[0].second[0].id, 10u);
    EXPECT_EQ(worker->event_batches[0].second[0].value, 1.0f);
    // The game saw its button hovered and pressed, the pointer as fractions of the viewport.
    bool hovered = false, pressed = false;
    // Hover and press may last for only a few reports, so the whole history is searched and not
    // just the last entry.
    for (const SentGameUiPointer& report : worker->reports) {
        hovered = hovered || report.hovered == 10;
        pressed = pressed || report.pressed == 10;
    }
    EXPECT_TRUE(hovered);
    EXPECT_TRUE(pressed);
    // Synthetic input lands on whole points.
    EXPECT_NEAR(worker->reports.back().values[3], 0.25f, 1.0f / width);
    EXPECT_NEAR(worker->reports.back().values[4], 0.2f, 1.0f / height);
    // Two reports in a row never repeat one state.
    for (size_t i = 1; i < worker->reports.size(); ++i) EXPECT_NE(worker->reports[i], worker->reports[i - 1]);
}

TEST_F(PlayGameUiPanel, AnOldSessionsInterfaceIsNotShown) {
    // The frame is the same HUD with a session one lower, so the session number alone must keep it
    // from being shown.
    worker->frame = hud_frame(app->play_epoch - 1);
    harness.frame([&](FrameInput& input) { body(input); });
    const ScreenRect rect = *ui.viewport_rect;
    const float width = rect.max_x - rect.min_x, height = rect.max_y - rect.min_y;
    ASSERT_TRUE(harness
                    .send(fmt::format(R"({{"events":[{{"click":[{},{}]}}]}})", rect.min_x + 0.25f * width,
                                      rect.min_y + 0.2f * height))
                    .ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    // The click falls on the same spot as in the previous test, so an empty list means that the
    // button was not there to receive it.
    EXPECT_TRUE(worker->event_batches.empty());
}

}  // namespace
}  // namespace zerel::editor
