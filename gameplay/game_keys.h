// The gameplay key table, made by scripts/game-keys.py from gameplay/game_keys.txt:
// edit that list and run the script.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zerel {

// A key's index is its bit in a KeySet.
inline constexpr size_t kKeyCount = 104;
inline constexpr uint8_t kNoKey = 255;
inline constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "F1", "F2", "F3", "F4", "F5",
    "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Escape", "Enter", "Tab", "Space", "Backspace", "Insert",
    "Delete", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "ShiftLeft", "ShiftRight",
    "CtrlLeft", "CtrlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight", "CapsLock", "Minus", "Equal",
    "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
    "NumpadEnter", "MouseLeft", "MouseRight", "MouseMiddle", "MouseBack", "MouseForward",
};

// The legacy 32-bit key mask: bit b is set while key `first` or `second` of row b is held. A row's
// name that is no key's own (Shift) names its first key wherever keys are named.
struct LegacyMaskRow {
    std::string_view name;
    uint8_t first;
    uint8_t second = kNoKey;
};
inline constexpr std::array<LegacyMaskRow, 31> kLegacyMaskRows = {{
    {"W", 22}, {"A", 0}, {"S", 18}, {"D", 3}, {"Space", 51}, {"Shift", 63, 64}, {"Ctrl", 65, 66},
    {"Alt", 67, 68}, {"E", 4}, {"R", 17}, {"F", 5}, {"Q", 16}, {"C", 2}, {"V", 21}, {"X", 23}, {"Z", 25},
    {"Escape", 48}, {"Enter", 49, 98}, {"Tab", 50}, {"Up", 59}, {"Down", 60}, {"Left", 61}, {"Right", 62},
    {"1", 27, 84}, {"2", 28, 85}, {"3", 29, 86}, {"4", 30, 87}, {"5", 31, 88}, {"MouseLeft", 99},
    {"MouseRight", 100}, {"MouseMiddle", 101},
}};

}  // namespace zerel
