// Window events: held gameplay keys from W3C codes, focus loss, and the UI
// events the window hands the toolkit.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "editor/ui/key_table.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/window_events.h"

namespace zerel::editor {
namespace {

SDL_Event key_event(SDL_Scancode code, bool pressed, bool repeat = false) {
    SDL_Event event{};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = code;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

class UiNativeInput : public AppFixture {};

TEST_F(UiNativeInput, HeldKeysFollowPressesReleasesAndFocusLoss) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    EditorUi ui;
    size_t w = *key_index_by_name("W"), ctrl = *key_index_by_name("CtrlLeft");
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_W, true));
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_LCTRL, true));
    EXPECT_TRUE(app->held_input.test(w));
    EXPECT_TRUE(app->held_input.test(ctrl));
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_W, false));
    EXPECT_FALSE(app->held_input.test(w));
    // A key without a gameplay name changes nothing.
    std::bitset<128> before = app->held_input;
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_NONUSBACKSLASH, true));
    EXPECT_EQ(app->held_input, before);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    on_native_window_event(*app, ui, button);
    EXPECT_TRUE(app->held_input.test(*key_index_by_name("MouseRight")));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    on_native_window_event(*app, ui, focus);
    EXPECT_TRUE(app->held_input.none());
}

// What the game's next step would take from the mailbox.
StepInput pending_input(EditorApp& app) {
    return app.gameplay_input->preview(HeldInput{}, std::chrono::steady_clock::now() + std::chrono::hours(1));
}

TEST_F(UiNativeInput, EventsReachTheMailboxWithNativeTraces) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    EditorUi ui;
    const uint32_t w = *key_index_by_name("W"), space = *key_index_by_name("Space");
    app->start_play();
    ASSERT_TRUE(app->playing);
    EXPECT_FALSE(app->gameplay_input->native_input_seen());

    // Without the viewport's keyboard the game sees no keys, yet the event is traced.
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_W, true));
    EXPECT_TRUE(app->gameplay_input->native_input_seen());
    StepInput step = pending_input(*app);
    EXPECT_FALSE(key_set_has(step.held, w));
    ASSERT_EQ(step.traces.size(), 1u);
    EXPECT_EQ(step.traces[0].source, "native");
    EXPECT_TRUE(step.traces[0].applied_by_step) << "a key shows once a step applied it";
    const uint64_t first = step.traces[0].input_id;

    // A locked pointer's motion looks only while the mouse is captured.
    const size_t looks = step.look_deltas.size();
    on_native_mouse_motion(*app, ui, 3.0, -2.0);
    EXPECT_EQ(pending_input(*app).look_deltas.size(), looks);

    // With the viewport's keyboard and the mouse captured: the held keys, and Space's first press jumps.
    ui.viewport_game_input = true;
    ui.mouse_captured = true;
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_SPACE, true));
    on_native_window_event(*app, ui, key_event(SDL_SCANCODE_SPACE, true, true));  // a repeat
    step = pending_input(*app);
    EXPECT_TRUE(key_set_has(step.held, w));
    EXPECT_TRUE(key_set_has(step.held, space));
    EXPECT_TRUE(step.jump_pressed);
    EXPECT_TRUE(step.mouse_captured);
    ASSERT_GE(step.traces.size(), 3u);
    EXPECT_EQ(step.traces.back().input_id, first + 2) << "one number per forwarded event";

    on_native_mouse_motion(*app, ui, 3.0, -2.0);
    step = pending_input(*app);
    ASSERT_FALSE(step.look_deltas.empty());
    EXPECT_EQ(step.look_deltas.back(), (std::array<float, 2>{3.0f, -2.0f}));
    EXPECT_FALSE(step.traces.back().applied_by_step) << "a motion only turns the view";

    // Paused, motion submits nothing; focus loss drops the queue and the held keys.
    app->paused = true;
    app->gameplay_input->set_paused(true);
    on_native_mouse_motion(*app, ui, 5.0, 5.0);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    on_native_window_event(*app, ui, focus);
    EXPECT_TRUE(app->held_input.none());
    EXPECT_TRUE(pending_input(*app).look_deltas.empty());
}

TEST(UiWindowEvents, KeysKeepTheirRepeatAndModifiers) {
    FrameInput frame;
    SDL_Event event = key_event(SDL_SCANCODE_SPACE, true, true);
    event.key.keysym.mod = KMOD_LSHIFT;
    EXPECT_TRUE(translate_window_event(event, frame));
    ASSERT_EQ(frame.events.size(), 1u);
    const KeyEvent& key = std::get<KeyEvent>(frame.events[0]);
    EXPECT_TRUE(key.repeat);
    EXPECT_TRUE(key.modifiers.shift);
    EXPECT_FALSE(key.modifiers.ctrl);
    // A repeat of Space is still Space: the jump belongs to the first press only.
    EXPECT_FALSE(frame.has_press(SDL_SCANCODE_SPACE, {}, false));
}

}  // namespace
}  // namespace zerel::editor
