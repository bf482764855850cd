// Argument schemas of the two input commands: gameplay keys and look for
// the running game, synthetic UI events for the editor itself.
#include "editor/command/command_handlers.h"
#include "editor/command/schema_builders.h"

namespace zerel {

namespace {

// The gameplay key set plus the legacy names Shift, Ctrl and Alt.
constexpr std::string_view kGameKeyNames[] = {
    "W",
    "A",
    "S",
    "D",
    "Space",
    "Shift",
    "Ctrl",
    "Alt",
    "E",
    "R",
    "F",
    "Q",
    "C",
    "V",
    "X",
    "Z",
    "Escape",
    "Enter",
    "Tab",
    "Up",
    "Down",
    "Left",
    "Right",
    "1",
    "2",
    "3",
    "4",
    "5",
    "MouseLeft",
    "MouseRight",
    "MouseMiddle",
    "B",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "T",
    "U",
    "Y",
    "0",
    "6",
    "7",
    "8",
    "9",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "Backspace",
    "Insert",
    "Delete",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "ShiftLeft",
    "ShiftRight",
    "CtrlLeft",
    "CtrlRight",
    "AltLeft",
    "AltRight",
    "SuperLeft",
    "SuperRight",
    "CapsLock",
    "Minus",
    "Equal",
    "BracketLeft",
    "BracketRight",
    "Backslash",
    "Semicolon",
    "Quote",
    "Backquote",
    "Comma",
    "Period",
    "Slash",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadAdd",
    "NumpadSubtract",
    "NumpadMultiply",
    "NumpadDivide",
    "NumpadDecimal",
    "NumpadEnter",
    "MouseBack",
    "MouseForward",
};

JsonValue point_schema() { return number_array_schema(2); }

}  // namespace

JsonValue game_input_schema() {
    return object_schema(schema_properties({
                             {"keys", array_schema(enum_schema(kGameKeyNames), std::nullopt, 32)},
                             {"look", array_schema(number_schema(-10000, 10000), 2, 2)},
                             {"jump", boolean_schema()},
                             {"duration_ms", integer_schema(0, 5000)},
                         }),
                         {});
}

JsonValue ui_input_schema() {
    JsonValue event =
        object_schema(schema_properties({
                          {"at", point_schema()},
                          {"button", enum_schema({"primary", "secondary", "middle"})},
                          {"click", point_schema()},
                          {"double", boolean_schema()},
                          {"drag", array_schema(point_schema(), 2, 2)},
                          {"key", string_schema(32)},
                          {"modifiers", array_schema(enum_schema({"ctrl", "shift", "alt"}), std::nullopt, 3)},
                          {"move", point_schema()},
                          {"scroll", point_schema()},
                          {"text", text_schema()},
                          {"wait", integer_schema(1, 240)},
                      }),
                      {});
    return object_schema(schema_properties({{"events", array_schema(std::move(event), 1, 200)}}), {"events"});
}

}  // namespace zerel
