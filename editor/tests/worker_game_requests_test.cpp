// A game's graphics and quit requests: allowed fields, once per epoch and
// number, the switch bits published back, and both requests acted on by an
// application over fake hosts.
#include <gtest/gtest.h>

#include "editor/command/command_hosts.h"
#include "editor/play/simulation.h"
#include "editor/tests/app_test_support.h"
#include "editor/ui/game_requests_pass.h"
#include "editor/ui/ui_pass.h"
#include "editor/worker/game_requests.h"

namespace zerel::editor::worker {
namespace {

// The first argument decides bit 5 (0x20) and the second bit 6 (0x40); the other seven bits of
// 0x1FF are allowed on each device. With neither capability, 0x1FF - 0x20 - 0x40 = 0x19F.
TEST(WorkerGameRequests, AllowedFieldsFollowTheDevice) {
    EXPECT_EQ(allowed_graphics_fields(false, true), 0x1DFu);
    EXPECT_EQ(allowed_graphics_fields(true, true), 0x1FFu);
    EXPECT_EQ(allowed_graphics_fields(false, false), 0x19Fu);
}

TEST(WorkerGameRequests, UnsupportedHardwareRtIsSkippedButTheRestApplies) {
    GameGraphicsTarget target;
    // The mask names the fields the request touches, and the switches give the on or off value of
    // those that are flags. A field outside the mask keeps its value, whatever its switch bit
    // says.
    const GameGraphicsRequest request{
        .number = 1,
        .mask = kFieldRenderScale | kFieldPathTrace | kFieldHardwareRt | kFieldFullscreen,
        .render_scale = 0.5f,
        .switches = kFieldPathTrace | kFieldHardwareRt | kFieldFullscreen};
    const WindowChanges changes =
        apply_game_graphics_request(target, request, allowed_graphics_fields(false, false));
    EXPECT_EQ(target.settings.render_scale, 0.5f);
    EXPECT_EQ(target.settings.mode, RenderMode::PathTrace);
    EXPECT_FALSE(target.settings.hardware_rt);
    EXPECT_EQ(changes.fullscreen, true);
    // Vsync is not in the mask, so no change is reported for the window. The target's vsync is on
    // by default, which is why its bit still appears in the switch bits below.
    EXPECT_FALSE(changes.vsync);
    EXPECT_EQ(current_switch_bits(target), uint32_t(kFieldPathTrace | kFieldVsync | kFieldFullscreen));
}

TEST(WorkerGameRequests, AppliedOncePerPlayEpochAndNumber) {
    // Remembers the epoch and number of the last request taken. Both have to match for a request
    // to count as a repeat, so number 3 is taken in epoch 1 and again in epoch 2.
    std::optional<std::pair<uint64_t, uint32_t>> last;
    const GameGraphicsRequest none{.number = 0};
    const GameGraphicsRequest first{.number = 3};
    // Number 0 means that the game has asked for nothing, even while it plays.
    EXPECT_FALSE(take_new_graphics_request(none, true, 1, last));
    // A refusal must leave the remembered pair alone: if it were recorded here, the next call with
    // the same epoch and number would be refused as a repeat.
    EXPECT_FALSE(take_new_graphics_request(first, false, 1, last)) << "not playing";
    EXPECT_TRUE(take_new_graphics_request(first, true, 1, last));
    EXPECT_FALSE(take_new_graphics_request(first, true, 1, last)) << "same number again";
    EXPECT_TRUE(take_new_graphics_request(first, true, 2, last)) << "a new play applies it again";
}

}  // namespace
}  // namespace zerel::editor::worker

namespace zerel::editor {
namespace {

using ViewportKind = ViewportCommand::Kind;

// Runs an application over fake hosts that is already playing when a test starts. A test hands in
// game output with publish(), runs one pass, then reads the outcome from the app, from published()
// and from commands().
class GameRequests : public AppFixture {
protected:
    // The scene file has to exist before the app is made with its path. Play is started here
    // because requests are ignored outside play, and so that play_epoch names a running play.
    void SetUp() override {
        save_scene(project / "Scenes" / "main.zerel", empty_scene());
        app = make_app(project / "Scenes" / "main.zerel");
        ASSERT_TRUE(app);
        app->start_play();
    }

    // The game's output as the simulation last published it.
    void publish(uint64_t epoch, GraphicsRequest graphics, bool quit = false) {
        auto frame = std::make_shared<GameUiFrame>();
        frame->graphics = graphics;
        frame->quit = quit ? 1 : 0;
        // The worker's mutex guards play_frame. Each call puts a whole new frame in place instead
        // of changing the one already handed out.
        std::lock_guard lock(host.worker->mutex);
        host.worker->play_frame =
            std::make_shared<const PlayFrame>(PlayFrame{.ui = frame, .session = epoch, .playing = true});
    }

    // Returns a copy taken under the lock, or a default state as long as no pass has published
    // one.
    worker::GameGraphicsState published() {
        std::lock_guard lock(host.worker->mutex);
        return host.worker->graphics_state.value_or(worker::GameGraphicsState{});
    }

    // Reduces the commands to pairs that can be compared. It does not empty the host's list, so
    // commands pile up over a test unless the test clears them.
    std::vector<std::pair<ViewportKind, bool>> commands() {
        std::vector<std::pair<ViewportKind, bool>> out;
        for (const ViewportCommand& command : host.ui->viewport_commands)
            out.emplace_back(command.kind, command.on);
        return out;
    }

    std::unique_ptr<EditorApp> app;
    EditorUi ui;
};

TEST_F(GameRequests, GraphicsRequestAppliesOncePerEpochAndNumber) {
    using namespace worker;
    apply_game_graphics_request(*app);
    EXPECT_EQ(published().frames_per_second, 0.0f) << "nothing recorded by the UI's frame timing yet";
    EXPECT_EQ(published().allowed, 0x19Fu) << "no ray reconstruction, no hardware ray tracing";
    EXPECT_EQ(published().frame_rate_cap, 0u) << "the window's UI has no cap";
    app->frame_rate_cap = 30;  // the headless run's --max-fps
    apply_game_graphics_request(*app);
    EXPECT_EQ(published().frame_rate_cap, 30u);

    // Vsync is in the flags but not in the settings, so it is switched off; path tracing and
    // fullscreen are in both, so they are switched on.
    publish(app->play_epoch, {.sequence = 4,
                              .flags = kFieldRenderScale | kFieldSamples | kFieldPathTrace |
                                       kFieldHardwareRt | kFieldVsync | kFieldFullscreen,
                              .render_scale = 0.5f,
                              .samples_per_frame = 8,
                              .settings = kFieldPathTrace | kFieldHardwareRt | kFieldFullscreen});
    apply_game_graphics_request(*app);
    const RenderSettings& asked = app->render_settings;
    EXPECT_EQ(asked.mode, "PathTrace");
    EXPECT_EQ(asked.render_scale, 0.5f);
    EXPECT_EQ(asked.samples_per_frame, 8u);
    EXPECT_EQ(asked.hardware_rt, false) << "bit 6 is not allowed on this device";
    EXPECT_FALSE(app->vsync_requested);
    EXPECT_TRUE(app->fullscreen);
    EXPECT_EQ(commands(), (std::vector<std::pair<ViewportKind, bool>>{{ViewportKind::Fullscreen, true}}));
    EXPECT_EQ(published().switches, uint32_t(kFieldPathTrace | kFieldFullscreen));
    EXPECT_EQ(published().render_scale, 0.5f);

    // The same number again: nothing is applied, the state is still published.
    app->fullscreen = false;
    const int before = host.worker->graphics_publications;
    apply_game_graphics_request(*app);
    // Fullscreen was cleared by hand, so applying number 4 a second time would show up here and as
    // a second command.
    EXPECT_FALSE(app->fullscreen);
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(host.worker->graphics_publications, before + 1);

    // A new play with the same number applies it again.
    app->stop_play();
    app->start_play();
    // This has to follow start_play(), because the frame must carry the epoch of the new play.
    publish(app->play_epoch, {.sequence = 4, .flags = kFieldFullscreen, .settings = kFieldFullscreen});
    apply_game_graphics_request(*app);
    EXPECT_TRUE(app->fullscreen);
}

TEST_F(GameRequests, CapabilitiesDecideBitsFiveAndSix) {
    using namespace worker;
    struct Case {
        const char* name;
        bool ray_reconstruction;
        bool hardware_rt_available;
        bool nvidia_denoise, hardware_rt;
    };
    const Case cases[] = {
        {"neither", false, false, false, false},
        {"ray reconstruction", true, false, true, false},
        {"hardware ray tracing", false, true, false, true},
    };
    // The cases share one play, so each needs a new number; a repeated one would be skipped as
    // already applied.
    uint32_t number = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case switched on, so that a setting found on comes from this
        // case's request.
        app->render_settings = {};
        {
            // The inner block releases the mutex before publish() locks it again.
            std::lock_guard lock(host.worker->mutex);
            host.worker->status.nvidia_rr_available = c.ray_reconstruction;
            host.worker->status.hardware_rt_available = c.hardware_rt_available;
        }
        publish(app->play_epoch, {.sequence = ++number,
                                  .flags = kFieldDenoise | kFieldNvidiaDenoise | kFieldHardwareRt,
                                  .settings = kFieldDenoise | kFieldNvidiaDenoise | kFieldHardwareRt});
        apply_game_graphics_request(*app);
        const RenderSettings& asked = app->render_settings;
        EXPECT_EQ(asked.denoise, true) << "the other fields of the request apply";
        EXPECT_EQ(asked.nvidia_denoise, c.nvidia_denoise);
        EXPECT_EQ(asked.hardware_rt, c.hardware_rt);
    }
}

TEST_F(GameRequests, NoRequestWhileNotPlaying) {
    // The frame itself says that it is playing and carries the current epoch. What makes the
    // request come to nothing is that play stops before the pass.
    publish(app->play_epoch,
            {.sequence = 1, .flags = worker::kFieldFullscreen, .settings = worker::kFieldFullscreen});
    app->stop_play();
    apply_game_graphics_request(*app);
    EXPECT_FALSE(app->fullscreen);
    EXPECT_TRUE(commands().empty());
}

TEST_F(GameRequests, QuitInTheEditorStopsPlay) {
    struct Case {
        const char* name;
        bool fullscreen;
        std::vector<std::pair<ViewportKind, bool>> commands;
    };
    const Case cases[] = {
        {"windowed", false, {{ViewportKind::CursorGrab, false}, {ViewportKind::CursorVisible, true}}},
        {"fullscreen ends first",
         true,
         {{ViewportKind::CursorGrab, false},
          {ViewportKind::CursorVisible, true},
          {ViewportKind::Fullscreen, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended play. The restart comes before publish(), which needs the new
        // epoch.
        if (!app->playing) app->start_play();
        // Drops the commands and messages left by the previous case, since the checks below
        // compare the whole lists.
        host.ui->viewport_commands.clear();
        app->console_log.clear();
        app->fullscreen = c.fullscreen;
        ui.mouse_captured = true;
        publish(app->play_epoch, {}, true);
        apply_game_quit_request(*app, ui);
        EXPECT_FALSE(app->playing);
        EXPECT_FALSE(app->fullscreen);
        EXPECT_FALSE(ui.mouse_captured);
        EXPECT_EQ(commands(), c.commands);
        EXPECT_EQ(console_messages(*app), std::vector<std::string>{"The game requested quit; Play stopped."});
        // Acts once: play has stopped.
        apply_game_quit_request(*app, ui);
        EXPECT_EQ(commands(), c.commands);
    }
}

TEST_F(GameRequests, QuitOfAnOlderPlayOrInAPlayer) {
    // The frame is marked as playing and asks to quit, so only its epoch can make the pass ignore
    // it.
    publish(app->play_epoch - 1, {}, true);
    apply_game_quit_request(*app, ui);
    EXPECT_TRUE(app->playing) << "an older play's output cannot stop this one";

    set_launch_view(ui, true, true);
    publish(app->play_epoch, {}, true);
    apply_game_quit_request(*app, ui);
    // With the launch view set, quitting closes the window and sends no cursor or fullscreen
    // commands. The single entry also shows that the older play's quit sent nothing.
    EXPECT_EQ(commands(), (std::vector<std::pair<ViewportKind, bool>>{{ViewportKind::Close, true}}));
    EXPECT_EQ(host.ui->close_requests, 1);
}

TEST_F(GameRequests, TheLogicPassStopsPlayOnAQuitRequest) {
    publish(app->play_epoch, {}, true);
    logic_pass(*app, ui, UiPassHooks{});
    EXPECT_FALSE(app->playing);
    const std::vector<PipelineCommand> sent = host.worker->take_commands();
    ASSERT_FALSE(sent.empty());
    // Only the last command is checked, as starting play in SetUp() may have queued others before
    // it.
    EXPECT_EQ(sent.back().kind, PipelineCommand::Kind::Stop);
    EXPECT_EQ(console_messages(*app).back(), "The game requested quit; Play stopped.");
}

}  // namespace
}  // namespace zerel::editor
