// What the viewport hands a playing game, decided without the UI: pointer
// capture, the gameplay key set of the held keys, modifiers and buttons, the
// look delta and jump taken once per displayed frame, and when a latency
// probe is tagged.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/math/vec.h"
#include "editor/ui/key_table.h"
#include "gameplay/game_api.h"

namespace zerel::editor {

enum class PointerRequest : uint8_t { Default = 0, Free = 1, Captured = 2 };

struct CaptureInput {
    bool playing = false;
    bool first_person = false;  // playing a scene with a player spawn
    bool paused = false;
    PointerRequest request = PointerRequest::Default;
    bool captured = false;
    bool clicked = false;  // a primary or fake primary click on the viewport
    bool profiler_open = false;
    bool preferences_open = false;
    bool window_focused = true;
    bool player_mode = false;
    bool pointer_in_viewport = false;
};

struct CaptureOutcome {
    bool captured = false;
    bool changed = false;
    bool request_focus = false;  // capture started
};

CaptureOutcome pointer_capture(const CaptureInput& input);

// The gameplay index of a held UI key, or none for keys the viewport never
// sends (the right-hand modifiers, Super, CapsLock, numpad, unnamed keys);
// the left modifiers come from the modifier state instead.
std::optional<size_t> gameplay_key_index(UiKey key);

struct HeldKeys {
    std::span<const UiKey> keys;
    bool shift = false, ctrl = false, alt = false;
    std::array<bool, 5> buttons{};  // primary, secondary, middle, back, forward
};

// The key set of the pass: empty when the viewport does not own the keyboard.
KeySet gameplay_key_set(const HeldKeys& held, bool viewport_keyboard);

struct PlayFrameInput {
    bool first_person = false;
    bool captured = false;
    bool paused = false;
    bool playing = false;
    bool first_pass_of_frame = true;
    Vec2 pointer_delta;
    std::optional<Vec2> raw_motion;  // the platform's raw mouse motion, when it reports one
    int space_presses = 0;
    bool movement_key_event = false;  // W, A, S, D or Space pressed or released this pass
    bool keyboard_not_taken = true;   // no widget focused, or the viewport owns the keyboard
};

struct PlayFrameOutput {
    Vec2 look;
    bool jump = false;
    bool probe = false;
};

PlayFrameOutput play_frame_input(const PlayFrameInput& input);

}  // namespace zerel::editor
