// One table of keys: W3C code, window scancode and gameplay name.
#include "editor/ui/key_table.h"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace zerel::editor {

namespace {

// Translates between gameplay key names and indices, W3C key codes and SDL scancodes by linear
// search over one constant table. The first kGameplayKeyCount rows double as the gameplay index,
// so a row's position there is part of its meaning, and static assertions compare those rows with
// kKeyNames at compile time. The gameplay lookups search only that leading part, while the ui
// lookups search the whole table. Rows may lack a name, a code or a scancode, and the lookups
// guard against empty or zero input matching such gaps.
struct KeyRow {
    std::string_view gameplay;  // empty: no gameplay name
    std::string_view code;
    UiKey scancode;
};

// Gameplay keys first, in index order; keys without a gameplay name follow.
constexpr KeyRow kKeys[] = {
    {"A", "KeyA", SDL_SCANCODE_A},
    {"B", "KeyB", SDL_SCANCODE_B},
    {"C", "KeyC", SDL_SCANCODE_C},
    {"D", "KeyD", SDL_SCANCODE_D},
    {"E", "KeyE", SDL_SCANCODE_E},
    {"F", "KeyF", SDL_SCANCODE_F},
    {"G", "KeyG", SDL_SCANCODE_G},
    {"H", "KeyH", SDL_SCANCODE_H},
    {"I", "KeyI", SDL_SCANCODE_I},
    {"J", "KeyJ", SDL_SCANCODE_J},
    {"K", "KeyK", SDL_SCANCODE_K},
    {"L", "KeyL", SDL_SCANCODE_L},
    {"M", "KeyM", SDL_SCANCODE_M},
    {"N", "KeyN", SDL_SCANCODE_N},
    {"O", "KeyO", SDL_SCANCODE_O},
    {"P", "KeyP", SDL_SCANCODE_P},
    {"Q", "KeyQ", SDL_SCANCODE_Q},
    {"R", "KeyR", SDL_SCANCODE_R},
    {"S", "KeyS", SDL_SCANCODE_S},
    {"T", "KeyT", SDL_SCANCODE_T},
    {"U", "KeyU", SDL_SCANCODE_U},
    {"V", "KeyV", SDL_SCANCODE_V},
    {"W", "KeyW", SDL_SCANCODE_W},
    {"X", "KeyX", SDL_SCANCODE_X},
    {"Y", "KeyY", SDL_SCANCODE_Y},
    {"Z", "KeyZ", SDL_SCANCODE_Z},
    {"0", "Digit0", SDL_SCANCODE_0},
    {"1", "Digit1", SDL_SCANCODE_1},
    {"2", "Digit2", SDL_SCANCODE_2},
    {"3", "Digit3", SDL_SCANCODE_3},
    {"4", "Digit4", SDL_SCANCODE_4},
    {"5", "Digit5", SDL_SCANCODE_5},
    {"6", "Digit6", SDL_SCANCODE_6},
    {"7", "Digit7", SDL_SCANCODE_7},
    {"8", "Digit8", SDL_SCANCODE_8},
    {"9", "Digit9", SDL_SCANCODE_9},
    {"F1", "F1", SDL_SCANCODE_F1},
    {"F2", "F2", SDL_SCANCODE_F2},
    {"F3", "F3", SDL_SCANCODE_F3},
    {"F4", "F4", SDL_SCANCODE_F4},
    {"F5", "F5", SDL_SCANCODE_F5},
    {"F6", "F6", SDL_SCANCODE_F6},
    {"F7", "F7", SDL_SCANCODE_F7},
    {"F8", "F8", SDL_SCANCODE_F8},
    {"F9", "F9", SDL_SCANCODE_F9},
    {"F10", "F10", SDL_SCANCODE_F10},
    {"F11", "F11", SDL_SCANCODE_F11},
    {"F12", "F12", SDL_SCANCODE_F12},
    {"Escape", "Escape", SDL_SCANCODE_ESCAPE},
    {"Enter", "Enter", SDL_SCANCODE_RETURN},
    {"Tab", "Tab", SDL_SCANCODE_TAB},
    {"Space", "Space", SDL_SCANCODE_SPACE},
    {"Backspace", "Backspace", SDL_SCANCODE_BACKSPACE},
    {"Insert", "Insert", SDL_SCANCODE_INSERT},
    {"Delete", "Delete", SDL_SCANCODE_DELETE},
    {"Home", "Home", SDL_SCANCODE_HOME},
    {"End", "End", SDL_SCANCODE_END},
    {"PageUp", "PageUp", SDL_SCANCODE_PAGEUP},
    {"PageDown", "PageDown", SDL_SCANCODE_PAGEDOWN},
    {"Up", "ArrowUp", SDL_SCANCODE_UP},
    {"Down", "ArrowDown", SDL_SCANCODE_DOWN},
    {"Left", "ArrowLeft", SDL_SCANCODE_LEFT},
    {"Right", "ArrowRight", SDL_SCANCODE_RIGHT},
    {"ShiftLeft", "ShiftLeft", SDL_SCANCODE_LSHIFT},
    {"ShiftRight", "ShiftRight", SDL_SCANCODE_RSHIFT},
    {"CtrlLeft", "ControlLeft", SDL_SCANCODE_LCTRL},
    {"CtrlRight", "ControlRight", SDL_SCANCODE_RCTRL},
    {"AltLeft", "AltLeft", SDL_SCANCODE_LALT},
    {"AltRight", "AltRight", SDL_SCANCODE_RALT},
    {"SuperLeft", "MetaLeft", SDL_SCANCODE_LGUI},
    {"SuperRight", "MetaRight", SDL_SCANCODE_RGUI},
    {"CapsLock", "CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"Minus", "Minus", SDL_SCANCODE_MINUS},
    {"Equal", "Equal", SDL_SCANCODE_EQUALS},
    {"BracketLeft", "BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", "BracketRight", SDL_SCANCODE_RIGHTBRACKET},
    {"Backslash", "Backslash", SDL_SCANCODE_BACKSLASH},
    {"Semicolon", "Semicolon", SDL_SCANCODE_SEMICOLON},
    {"Quote", "Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", "Backquote", SDL_SCANCODE_GRAVE},
    {"Comma", "Comma", SDL_SCANCODE_COMMA},
    {"Period", "Period", SDL_SCANCODE_PERIOD},
    {"Slash", "Slash", SDL_SCANCODE_SLASH},
    {"Numpad0", "Numpad0", SDL_SCANCODE_KP_0},
    {"Numpad1", "Numpad1", SDL_SCANCODE_KP_1},
    {"Numpad2", "Numpad2", SDL_SCANCODE_KP_2},
    {"Numpad3", "Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad4", "Numpad4", SDL_SCANCODE_KP_4},
    {"Numpad5", "Numpad5", SDL_SCANCODE_KP_5},
    {"Numpad6", "Numpad6", SDL_SCANCODE_KP_6},
    {"Numpad7", "Numpad7", SDL_SCANCODE_KP_7},
    {"Numpad8", "Numpad8", SDL_SCANCODE_KP_8},
    {"Numpad9", "Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadAdd", "NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"NumpadSubtract", "NumpadSubtract", SDL_SCANCODE_KP_MINUS},
    {"NumpadMultiply", "NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadDivide", "NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"NumpadDecimal", "NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"NumpadEnter", "NumpadEnter", SDL_SCANCODE_KP_ENTER},
    // Mouse buttons: gameplay names only.
    {"MouseLeft", "", 0},
    {"MouseRight", "", 0},
    {"MouseMiddle", "", 0},
    {"MouseBack", "", 0},
    {"MouseForward", "", 0},
    // Keys without a gameplay name.
    {"", "IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
    {"", "ContextMenu", SDL_SCANCODE_APPLICATION},
    {"", "NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"", "F13", SDL_SCANCODE_F13},
    {"", "F14", SDL_SCANCODE_F14},
    {"", "F15", SDL_SCANCODE_F15},
    {"", "PrintScreen", SDL_SCANCODE_PRINTSCREEN},
    {"", "ScrollLock", SDL_SCANCODE_SCROLLLOCK},
    {"", "Pause", SDL_SCANCODE_PAUSE},
};

// The gameplay lookups index kKeys up to kGameplayKeyCount without a further check, so the table
// must be at least that long.
static_assert(std::size(kKeys) >= kGameplayKeyCount);

// Compares names position by position, so a swapped, missing or inserted row among the gameplay
// keys stops the build. Rows after the first kGameplayKeyCount are not checked and can be added
// freely.
constexpr bool gameplay_names_match_the_key_table() {
    for (size_t i = 0; i < kGameplayKeyCount; ++i)
        if (kKeys[i].gameplay != kKeyNames[i]) return false;
    return true;
}
// A failure here means that the table and the generated names disagree; both have to list the keys
// in the same order, because callers exchange bare indices.
static_assert(gameplay_names_match_the_key_table(),
              "editor/ui/key_table.cpp: the first rows' gameplay names differ from gameplay/game_keys.txt");

// The length test comes first because std::equal is given only the start of b and would read past
// its end if b were shorter.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // can hold for non-ASCII bytes, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// An index outside the gameplay range gives an empty view. Index 0 gives "A", and index 26, just
// after the letters, gives "0".
std::string_view gameplay_key_name(size_t index) {
    return index < kGameplayKeyCount ? kKeys[index].gameplay : std::string_view();
}

// The inverse of gameplay_key_name. The match is exact, including case: "Up" is found, while "up"
// and the W3C code "ArrowUp" are not.
std::optional<size_t> key_index_by_name(std::string_view name) {
    for (size_t i = 0; i < kGameplayKeyCount; ++i)
        if (kKeys[i].gameplay == name) return i;
    return std::nullopt;
}

// Takes a W3C code and returns the gameplay index, so "ArrowUp" gives the index of the row named
// "Up". Codes that appear only in the later rows, such as "F13", give nullopt.
std::optional<size_t> gameplay_key_for_code(std::string_view code) {
    // Mouse rows have an empty code, which an empty argument would otherwise equal.
    if (code.empty()) return std::nullopt;
    for (size_t i = 0; i < kGameplayKeyCount; ++i)
        if (kKeys[i].code == code) return i;
    return std::nullopt;
}

// Accepts a W3C code, a gameplay name or the "Num0" form, so "ControlLeft" and "CtrlLeft" both
// give the left control key. Apart from single letters, the case must match.
std::optional<UiKey> ui_key_by_name(std::string_view name) {
    // Rows without a gameplay name store an empty string there, so an empty name would otherwise
    // come back as IntlBackslash.
    if (name.empty()) return std::nullopt;
    // The digit row also goes by the toolkit's names "Num0" to "Num9", as ui.input's description says.
    if (name.size() == 4 && name.starts_with("Num") && std::isdigit(static_cast<unsigned char>(name[3])))
        name.remove_prefix(3);
    for (const KeyRow& row : kKeys) {
        // Mouse buttons have no scancode, so "MouseLeft" ends in nullopt and not in a key of value
        // 0.
        if (row.scancode == 0) continue;
        if (row.code == name || row.gameplay == name) return row.scancode;
        // Single letters in either case.
        if (name.size() == 1 && row.gameplay.size() == 1 && equal_ignoring_case(row.gameplay, name))
            return row.scancode;
    }
    return std::nullopt;
}

// Gives the W3C code for a scancode, or an empty view for one that is not in the table. The view
// points at a string literal, so it stays valid for the whole run.
std::string_view ui_key_code(UiKey key) {
    for (const KeyRow& row : kKeys)
        if (row.scancode == key && key != 0) return row.code;
    return {};
}

}  // namespace zerel::editor
