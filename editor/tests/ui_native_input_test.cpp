// Window events: held gameplay keys from W3C codes, focus loss, and the UI
// events the window hands the toolkit.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "editor/ui/key_table.h"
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
    size_t w = *key_index_by_name("W"), ctrl = *key_index_by_name("CtrlLeft");
    on_native_window_event(*app, key_event(SDL_SCANCODE_W, true));
    on_native_window_event(*app, key_event(SDL_SCANCODE_LCTRL, true));
    EXPECT_TRUE(app->held_input.test(w));
    EXPECT_TRUE(app->held_input.test(ctrl));
    on_native_window_event(*app, key_event(SDL_SCANCODE_W, false));
    EXPECT_FALSE(app->held_input.test(w));
    // A key without a gameplay name changes nothing.
    std::bitset<128> before = app->held_input;
    on_native_window_event(*app, key_event(SDL_SCANCODE_NONUSBACKSLASH, true));
    EXPECT_EQ(app->held_input, before);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    on_native_window_event(*app, button);
    EXPECT_TRUE(app->held_input.test(*key_index_by_name("MouseRight")));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    on_native_window_event(*app, focus);
    EXPECT_TRUE(app->held_input.none());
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
