// Handing window and synthetic events to the toolkit, and consuming key presses.
#include "editor/ui/ui_input.h"

#include <imgui.h>

#include <cfloat>

namespace zerel::editor {

namespace {

// Alt and Ctrl must be equal, but Shift counts only when wanted: a wanted Ctrl also accepts
// Ctrl+Shift, while a wanted Ctrl+Shift refuses plain Ctrl. Of two shortcuts that differ only in
// Shift, consume the one with Shift first, or the plain one takes its press.
bool modifiers_match(const Modifiers& held, const Modifiers& wanted) {
    if (held.alt != wanted.alt || held.ctrl != wanted.ctrl) return false;
    return !wanted.shift || held.shift;
}

void set_modifiers(ImGuiIO& io, const Modifiers& modifiers) {
    io.KeyCtrl = modifiers.ctrl;
    io.KeyShift = modifiers.shift;
    io.KeyAlt = modifiers.alt;
    io.KeySuper = modifiers.mac_cmd;
}

template <typename Visit>
void each_key_press(const std::vector<UiInputEvent>& events, Visit visit) {
    for (const UiInputEvent& event : events)
        if (const KeyEvent* key = std::get_if<KeyEvent>(&event); key && key->pressed) visit(*key);
}

}  // namespace

// Leaves the events in place, so several callers can see the same press; consume() is the one that
// takes it.
bool FrameInput::has_press(UiKey key, Modifiers wanted, bool allow_repeat) const {
    bool found = false;
    each_key_press(events, [&](const KeyEvent& event) {
        if (event.key == key && modifiers_match(event.modifiers, wanted) && (allow_repeat || !event.repeat))
            found = true;
    });
    return found;
}

// Takes the first matching press only, auto-repeats included; a second press in the same frame
// stays for the next call. With a null `io` only the event list changes.
bool FrameInput::consume(ImGuiIO* io, UiKey key, Modifiers wanted) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        const KeyEvent* event = std::get_if<KeyEvent>(&*it);
        if (!event || !event->pressed || event->key != key || !modifiers_match(event->modifiers, wanted))
            continue;
        // The erase invalidates `it` and `event`, so what follows uses `key` and returns without
        // continuing the loop.
        events.erase(it);
        // The toolkit saw the press when its frame began; make it look held
        // since before this frame so later widgets do not take it again.
        if (io && key < 512 && io->KeysDownDuration[key] == 0.0f) io->KeysDownDuration[key] = FLT_MIN;
        return true;
    }
    return false;
}

// Compares whole events: text "ab" arriving as one event does not match "a".
bool FrameInput::has_text(std::string_view text) const {
    for (const UiInputEvent& event : events)
        if (const TextEvent* t = std::get_if<TextEvent>(&event); t && t->text == text) return true;
    return false;
}

bool FrameInput::has_pointer_press() const {
    for (const UiInputEvent& event : events)
        if (const PointerButtonEvent* b = std::get_if<PointerButtonEvent>(&event); b && b->pressed)
            return true;
    return false;
}

// The edges count as inside: with max_x 20, a press at x = 20 is not outside, one at 20.5 is.
bool FrameInput::has_pointer_press_outside(float min_x, float min_y, float max_x, float max_y) const {
    for (const UiInputEvent& event : events) {
        const PointerButtonEvent* b = std::get_if<PointerButtonEvent>(&event);
        if (b && b->pressed && (b->x < min_x || b->y < min_y || b->x > max_x || b->y > max_y)) return true;
    }
    return false;
}

// Events are applied in arrival order, so the last one decides each key, button and position, and
// `frame.modifiers` ends as the state after the last event that carries modifiers.
void apply_frame_input(ImGuiIO& io, FrameInput& frame) {
    for (const UiInputEvent& event : frame.events) {
        if (const KeyEvent* key = std::get_if<KeyEvent>(&event)) {
            // Keys from 512 up have no slot in KeysDown, yet their modifiers still apply.
            if (key->key < 512) io.KeysDown[key->key] = key->pressed;
            set_modifiers(io, key->modifiers);
            frame.modifiers = key->modifiers;
        } else if (const TextEvent* text = std::get_if<TextEvent>(&event)) {
            io.AddInputCharactersUTF8(text->text.c_str());
        } else if (const PointerMoved* moved = std::get_if<PointerMoved>(&event)) {
            io.MousePos = ImVec2(moved->x, moved->y);
        } else if (const PointerButtonEvent* button = std::get_if<PointerButtonEvent>(&event)) {
            // The button event carries its own position, so the click lands there even without a
            // move event before it.
            io.MousePos = ImVec2(button->x, button->y);
            io.MouseDown[static_cast<int>(button->button)] = button->pressed;
        } else if (const WheelEvent* wheel = std::get_if<WheelEvent>(&event)) {
            // Added, not assigned, so several wheel events in one frame sum up.
            io.MouseWheel += wheel->dy / kWheelPointsPerLine;
            io.MouseWheelH += wheel->dx / kWheelPointsPerLine;
        } else if (const ModifiersChanged* changed = std::get_if<ModifiersChanged>(&event)) {
            set_modifiers(io, changed->modifiers);
            frame.modifiers = changed->modifiers;
        } else if (std::holds_alternative<FocusLost>(event)) {
            // Releases made while another window has the focus may never arrive here, so
            // everything held is let go now or it would stay down.
            for (bool& down : io.KeysDown) down = false;
            for (bool& down : io.MouseDown) down = false;
            set_modifiers(io, {});
            frame.modifiers = {};
        }
    }
}

}  // namespace zerel::editor
