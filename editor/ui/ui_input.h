// The UI's input vocabulary: the events of one frame, whether they come from
// the window or from synthetic input, and how they reach the UI toolkit.
// Shortcuts read and consume key presses from the same frame record.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "editor/ui/key_table.h"

struct ImGuiIO;

namespace zerel::editor {

struct Modifiers {
    bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
    bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : uint8_t { Primary = 0, Secondary = 1, Middle = 2 };

struct KeyEvent {
    UiKey key = 0;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
};
struct TextEvent {
    std::string text;
};
struct PointerMoved {
    float x = 0, y = 0;
};
struct PointerButtonEvent {
    float x = 0, y = 0;
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    Modifiers modifiers;
};
struct WheelEvent {
    float dx = 0, dy = 0;  // points
    Modifiers modifiers;
};
struct ModifiersChanged {
    Modifiers modifiers;
};
enum class ClipboardEvent : uint8_t { Copy, Cut, Paste };
struct ClipboardInput {
    ClipboardEvent kind = ClipboardEvent::Copy;
    std::string text;  // the pasted text
};
struct FocusLost {};

using UiInputEvent = std::variant<KeyEvent, TextEvent, PointerMoved, PointerButtonEvent, WheelEvent,
                                  ModifiersChanged, ClipboardInput, FocusLost>;

// Everything the UI sees in one frame. Shortcuts remove the key presses they
// take, so widgets drawn later do not see them.
struct FrameInput {
    std::vector<UiInputEvent> events;
    Modifiers modifiers;                     // the state after the frame's events
    std::vector<std::string> dropped_paths;  // files dropped onto the window, in order

    // The first press of `key` whose modifiers match: alt and ctrl exactly,
    // shift when asked for (a plain shortcut also matches with Shift held).
    bool has_press(UiKey key, Modifiers wanted, bool allow_repeat = true) const;
    // Takes that press out of the frame; true when there was one.
    bool consume(ImGuiIO* io, UiKey key, Modifiers wanted);
    bool has_text(std::string_view text) const;
    bool has_pointer_press() const;
    bool has_pointer_press_outside(float min_x, float min_y, float max_x, float max_y) const;
};

// Points in one wheel notch of the toolkit.
inline constexpr float kWheelPointsPerLine = 50.0f;

// Hands the frame's events to the toolkit's input state, before its frame begins.
void apply_frame_input(ImGuiIO& io, FrameInput& frame);

}  // namespace zerel::editor
