// From SDL events to UI input events and held gameplay keys.
#include "editor/ui/window_events.h"

#include <SDL2/SDL_clipboard.h>

#include <bitset>
#include <chrono>

#include "editor/app/editor_app.h"
#include "editor/ui/key_table.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

namespace {

// Turns SDL events into two separate streams. translate_window_event appends UI events to the
// frame's input, while on_native_window_event and on_native_mouse_motion feed the game: they keep
// the held keys and buttons in the application and submit them with traces to its gameplay input.
// The same event can go through both, since neither path looks at the other's result. The held set
// changes even while no game runs; whether it counts is decided when it is submitted.
Modifiers modifiers_of(uint16_t mod) {
    Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    // Control sets both flags, so a shortcut that tests either one answers to it.
    m.ctrl = m.command = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    return m;
}

// The side buttons have no UI counterpart and give nothing here, though gameplay_button below
// accepts them.
std::optional<PointerButton> pointer_button(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return PointerButton::Primary;
        case SDL_BUTTON_RIGHT:
            return PointerButton::Secondary;
        case SDL_BUTTON_MIDDLE:
            return PointerButton::Middle;
        default:
            return std::nullopt;
    }
}

// The table is indexed by SDL's button number, which starts at 1: button 3 gives "MouseRight".
// Slot 0 only fills the gap, and the range check keeps it and numbers above 5 from being looked
// up.
std::optional<size_t> gameplay_button(uint8_t button) {
    const char* names[] = {nullptr, "MouseLeft", "MouseMiddle", "MouseRight", "MouseBack", "MouseForward"};
    if (button == 0 || button > 5) return std::nullopt;
    return key_index_by_name(names[button]);
}

// Copies the held bits one by one into the form the gameplay input takes; bit 5 set becomes key 5
// added.
KeySet key_set_of(const std::bitset<128>& held) {
    KeySet keys{};
    for (uint32_t key = 0; key < held.size(); ++key)
        if (held.test(key)) key_set_add(keys, key);
    return keys;
}

// A forwarded event's latency trace, numbered from the counter the viewport's traces share. A key or
// button shows once a step applied it; a raw motion only turns the view, which the frame does itself.
InputTrace native_trace(EditorApp& app, InputTime instant, bool applied_by_step) {
    // fetch_add returns the value before the addition, so a counter at 41 yields the number 42 and
    // is left at 42.
    const uint64_t input_sequence = app.gameplay_input->input_counter()->fetch_add(1) + 1;
    return InputTrace{.received_at = instant,
                      .source = "native",
                      .input_id = input_sequence,
                      .applied_by_step = applied_by_step};
}

}  // namespace

// True means the event's type is handled here, not that something was added: an unmapped button or
// a window event other than focus loss also returns true. Events are appended in arrival order.
bool translate_window_event(const SDL_Event& event, FrameInput& frame) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Modifiers mods = modifiers_of(event.key.keysym.mod);
            bool pressed = event.type == SDL_KEYDOWN;
            // The key is identified by scancode, its place on the keyboard, while the shortcuts
            // below go by the symbol, so they follow the user's layout.
            frame.events.push_back(KeyEvent{static_cast<UiKey>(event.key.keysym.scancode), pressed,
                                            event.key.repeat != 0, mods});
            // The platform's copy, cut and paste shortcuts.
            if (pressed && mods.ctrl && !mods.alt && !mods.shift) {
                // The clipboard event comes in addition to the key event already added, and key
                // repeats produce it again.
                if (event.key.keysym.sym == SDLK_c)
                    frame.events.push_back(ClipboardInput{ClipboardEvent::Copy, {}});
                if (event.key.keysym.sym == SDLK_x)
                    frame.events.push_back(ClipboardInput{ClipboardEvent::Cut, {}});
                if (event.key.keysym.sym == SDLK_v) {
                    char* text = SDL_GetClipboardText();
                    frame.events.push_back(ClipboardInput{ClipboardEvent::Paste, text ? text : ""});
                    // SDL hands the text over to the caller, so it is freed here once the event is
                    // built.
                    SDL_free(text);
                }
            }
            return true;
        }
        case SDL_TEXTINPUT:
            frame.events.push_back(TextEvent{event.text.text});
            return true;
        case SDL_MOUSEMOTION:
            frame.events.push_back(
                PointerMoved{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            std::optional<PointerButton> button = pointer_button(event.button.button);
            if (!button) return true;
            // Button and wheel events carry no modifiers of their own, so the current keyboard
            // state is asked for instead.
            frame.events.push_back(PointerButtonEvent{
                static_cast<float>(event.button.x), static_cast<float>(event.button.y), *button,
                event.type == SDL_MOUSEBUTTONDOWN, modifiers_of(SDL_GetModState())});
            return true;
        }
        case SDL_MOUSEWHEEL:
            // The precise values keep the fractions of smooth scrolling: half a line gives half of
            // kWheelPointsPerLine, where the whole-number fields could give 0.
            frame.events.push_back(WheelEvent{event.wheel.preciseX * kWheelPointsPerLine,
                                              event.wheel.preciseY * kWheelPointsPerLine,
                                              modifiers_of(SDL_GetModState())});
            return true;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) frame.events.push_back(FocusLost{});
            return true;
        case SDL_DROPFILE:
            if (event.drop.file) frame.dropped_paths.emplace_back(event.drop.file);
            // The event owns its path string until it is freed here. Afterwards its pointer is
            // stale, so an event must not be translated twice nor its path read later.
            SDL_free(event.drop.file);
            return true;
        default:
            return false;
    }
}

// Each key, button or focus change that matters to the game updates the held set first and then
// submits the whole set, not just the change. Other events return early and submit nothing.
void on_native_window_event(EditorApp& app, const EditorUi& ui, const SDL_Event& event) {
    const InputTime now = std::chrono::steady_clock::now();
    bool jump = false;
    bool focus_lost = false;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            std::optional<size_t> key =
                gameplay_key_for_code(ui_key_code(static_cast<UiKey>(event.key.keysym.scancode)));
            if (!key) return;
            const bool pressed = event.type == SDL_KEYDOWN;
            app.held_input.set(*key, pressed);
            // Only the first press jumps; the repeats sent while the key stays down do not.
            jump = pressed && event.key.repeat == 0 && *key == key_index_by_name("Space");
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            std::optional<size_t> key = gameplay_button(event.button.button);
            if (!key) return;
            app.held_input.set(*key, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return;
            // The releases of keys still down may go to another window, so without this reset they
            // would remain held after the focus is lost.
            app.held_input.reset();
            app.gameplay_input->clear();
            focus_lost = true;
            break;
        default:
            return;
    }
    // Only a running game gets a trace; the submission itself happens in any case, so releases
    // also arrive while it is paused or stopped.
    const bool running = app.playing && !app.paused;
    std::vector<InputTrace> traces;
    if (running) traces.push_back(native_trace(app, now, true));
    app.gameplay_input->mark_native_input();
    // Keys count for the game only while the viewport takes its keyboard input.
    (void)app.gameplay_input->submit_local(ui.viewport_game_input ? key_set_of(app.held_input) : KeySet{},
                                           0.0f, 0.0f, jump && ui.viewport_game_input,
                                           !focus_lost && running && ui.mouse_captured, std::move(traces));
}

// Motion counts only for a running game that has captured the mouse. The held keys go along with
// it, because a submission carries the full set and an empty one would read as every key released.
void on_native_mouse_motion(EditorApp& app, const EditorUi& ui, double dx, double dy) {
    if (!app.playing || app.paused || !ui.mouse_captured) return;
    std::vector<InputTrace> traces{native_trace(app, std::chrono::steady_clock::now(), false)};
    app.gameplay_input->mark_native_input();
    (void)app.gameplay_input->submit_local(key_set_of(app.held_input), static_cast<float>(dx),
                                           static_cast<float>(dy), false, true, std::move(traces));
}

}  // namespace zerel::editor
