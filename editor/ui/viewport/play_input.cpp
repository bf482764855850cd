// Pointer capture, gameplay keys, look, jump and latency probes of play.
#include "editor/ui/viewport/play_input.h"

namespace zerel::editor {

namespace {

// Decides pointer capture, keyboard ownership, held keys, look and jump for a playing game as
// plain functions that keep no state between calls. The caller feeds the capture and keyboard
// decisions back in as inputs to the look and key functions. The constants are bit positions in
// the key set.
constexpr size_t kShiftLeft = 63, kCtrlLeft = 65, kAltLeft = 67, kMouseLeft = 99;

// The set is an array of 32-bit words: index 99 is bit 3 of word 3.
void set_bit(KeySet& keys, size_t index) { keys[index / 32] |= 1u << (index % 32); }

}  // namespace

CaptureOutcome pointer_capture(const CaptureInput& input) {
    CaptureOutcome outcome{input.captured, false, false};
    auto release = [&] {
        if (!outcome.captured) return;
        outcome.captured = false;
        outcome.changed = true;
    };
    if (input.playing && input.request == PointerRequest::Free) release();
    if (input.first_person && !input.paused && input.request != PointerRequest::Free && !outcome.captured) {
        const bool capture =
            input.clicked ||
            (input.request == PointerRequest::Captured && !input.profiler_open && !input.preferences_open &&
             input.window_focused && (input.player_mode || input.captured || input.pointer_in_viewport));
        if (capture) {
            outcome.captured = true;
            outcome.changed = true;
            outcome.request_focus = true;
        }
    }
    // Also covers a capture started just above: a click captures there without asking for window
    // focus, and without focus it is released again here.
    if (outcome.captured && (!input.first_person || input.paused || !input.window_focused)) release();
    return outcome;
}

PointerRequest pointer_request_of(uint32_t mouse_mode) {
    return mouse_mode == 1   ? PointerRequest::Free
           : mouse_mode == 2 ? PointerRequest::Captured
                             : PointerRequest::Default;
}

bool viewport_owns_keyboard(bool playing, bool game_wants_keyboard, bool window_focused, bool by_focus) {
    return (playing && game_wants_keyboard && window_focused) || by_focus;
}

std::optional<size_t> gameplay_key_index(UiKey key) {
    const std::optional<size_t> index = gameplay_key_for_code(ui_key_code(key));
    if (!index) return std::nullopt;
    // These ranges hold the modifier indices and everything from the mouse buttons up, so a held
    // key cannot set a modifier or button bit.
    if ((*index >= 63 && *index <= 71) || (*index >= 83 && *index <= 98) || *index >= kMouseLeft)
        return std::nullopt;
    return index;
}

KeySet gameplay_key_set(const HeldKeys& held, bool viewport_keyboard) {
    KeySet keys{};
    if (!viewport_keyboard) return keys;
    for (UiKey key : held.keys)
        if (std::optional<size_t> index = gameplay_key_index(key)) set_bit(keys, *index);
    if (held.shift) set_bit(keys, kShiftLeft);
    if (held.ctrl) set_bit(keys, kCtrlLeft);
    if (held.alt) set_bit(keys, kAltLeft);
    // Buttons 0 to 4 take indices 99 to 103.
    for (size_t i = 0; i < held.buttons.size(); ++i)
        if (held.buttons[i]) set_bit(keys, kMouseLeft + i);
    return keys;
}

PlayFrameOutput play_frame_input(const PlayFrameInput& input) {
    PlayFrameOutput output;
    // Raw motion wins over the pointer delta whenever it is present, even if it is zero. Later
    // passes of the frame leave the look alone, so one motion is not applied twice.
    if (input.first_person && input.captured && !input.paused && input.first_pass_of_frame)
        output.look = input.raw_motion ? *input.raw_motion : input.pointer_delta;
    // Several presses within one pass still give a single jump.
    output.jump = input.space_presses > 0 && input.first_pass_of_frame;
    // Look motion is enough for a probe; a movement key counts only while the keyboard is not
    // taken by a widget.
    if (input.first_pass_of_frame && input.playing && !input.paused)
        output.probe = output.look.x != 0.0f || output.look.y != 0.0f ||
                       (input.movement_key_event && input.keyboard_not_taken);
    return output;
}

}  // namespace zerel::editor

namespace zerel::editor {

LatencyProbe ui_probe(ExchangeInstant frame_start, uint64_t sequence) {
    LatencyProbe probe;
    probe.input = frame_start;
    probe.source = "ui";
    probe.sequence = sequence;
    return probe;
}

MailboxSubmission mailbox_submission(const PlayFrameOutput& output, std::vector<LatencyProbe> probes,
                                     bool native_input) {
    if (native_input) return {};
    return {output.look, output.jump, std::move(probes)};
}

}  // namespace zerel::editor
