// What the viewport hands a playing game, decided without the UI: pointer
// capture, the gameplay key set of the held keys, modifiers and buttons, the
// look delta and jump taken once per displayed frame, and when a latency
// probe is tagged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "editor/ui/key_table.h"
#include "editor/ui/viewport/frame_exchange.h"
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

// The game frame's mouse mode: 1 Free, 2 Captured, anything else Default.
PointerRequest pointer_request_of(uint32_t mouse_mode);

// The keyboard is the viewport's when the playing game asks for it while the
// window has focus, or else when the toolkit's focus gives it to the viewport.
bool viewport_owns_keyboard(bool playing, bool game_wants_keyboard, bool window_focused, bool by_focus);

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

// A probe tagged by the viewport: made at the frame's start, latched later.
LatencyProbe ui_probe(ExchangeInstant frame_start, uint64_t sequence);

// What the mailbox gets this pass: while the raw-input hooks deliver mouse
// motion themselves, keys only (no look, no jump) and the probes dropped.
struct MailboxSubmission {
    Vec2 look;
    bool jump = false;
    std::vector<LatencyProbe> probes;
};
MailboxSubmission mailbox_submission(const PlayFrameOutput& output, std::vector<LatencyProbe> probes,
                                     bool native_input);

}  // namespace zerel::editor
