//! Keys: the legacy key mask bits of [`crate::Update::keys`] and
//! [`crate::ViewState::keys`], and the 104-key table whose indices are the
//! bits of the 128-bit key sets (`held`, `pressed`, `released`).

// Legacy key mask bits. Shift, Ctrl and Alt stand for either hand's key; the
// digits for the row or the numpad key.
pub const W: u32 = 1 << 0;
pub const A: u32 = 1 << 1;
pub const S: u32 = 1 << 2;
pub const D: u32 = 1 << 3;
pub const SPACE: u32 = 1 << 4;
pub const SHIFT: u32 = 1 << 5;
pub const CTRL: u32 = 1 << 6;
pub const ALT: u32 = 1 << 7;
pub const E: u32 = 1 << 8;
pub const R: u32 = 1 << 9;
pub const F: u32 = 1 << 10;
pub const Q: u32 = 1 << 11;
pub const C: u32 = 1 << 12;
pub const V: u32 = 1 << 13;
pub const X: u32 = 1 << 14;
pub const Z: u32 = 1 << 15;
pub const ESCAPE: u32 = 1 << 16;
pub const ENTER: u32 = 1 << 17;
pub const TAB: u32 = 1 << 18;
pub const UP: u32 = 1 << 19;
pub const DOWN: u32 = 1 << 20;
pub const LEFT: u32 = 1 << 21;
pub const RIGHT: u32 = 1 << 22;
pub const NUM1: u32 = 1 << 23;
pub const NUM2: u32 = 1 << 24;
pub const NUM3: u32 = 1 << 25;
pub const NUM4: u32 = 1 << 26;
pub const NUM5: u32 = 1 << 27;
pub const MOUSE_LEFT: u32 = 1 << 28;
pub const MOUSE_RIGHT: u32 = 1 << 29;
pub const MOUSE_MIDDLE: u32 = 1 << 30;

/// A key of the key table; its value is its bit in a key set.
#[repr(u8)]
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum Key {
    A = 0,
    B = 1,
    C = 2,
    D = 3,
    E = 4,
    F = 5,
    G = 6,
    H = 7,
    I = 8,
    J = 9,
    K = 10,
    L = 11,
    M = 12,
    N = 13,
    O = 14,
    P = 15,
    Q = 16,
    R = 17,
    S = 18,
    T = 19,
    U = 20,
    V = 21,
    W = 22,
    X = 23,
    Y = 24,
    Z = 25,
    Digit0 = 26,
    Digit1 = 27,
    Digit2 = 28,
    Digit3 = 29,
    Digit4 = 30,
    Digit5 = 31,
    Digit6 = 32,
    Digit7 = 33,
    Digit8 = 34,
    Digit9 = 35,
    F1 = 36,
    F2 = 37,
    F3 = 38,
    F4 = 39,
    F5 = 40,
    F6 = 41,
    F7 = 42,
    F8 = 43,
    F9 = 44,
    F10 = 45,
    F11 = 46,
    F12 = 47,
    Escape = 48,
    Enter = 49,
    Tab = 50,
    Space = 51,
    Backspace = 52,
    Insert = 53,
    Delete = 54,
    Home = 55,
    End = 56,
    PageUp = 57,
    PageDown = 58,
    Up = 59,
    Down = 60,
    Left = 61,
    Right = 62,
    ShiftLeft = 63,
    ShiftRight = 64,
    CtrlLeft = 65,
    CtrlRight = 66,
    AltLeft = 67,
    AltRight = 68,
    SuperLeft = 69,
    SuperRight = 70,
    CapsLock = 71,
    Minus = 72,
    Equal = 73,
    BracketLeft = 74,
    BracketRight = 75,
    Backslash = 76,
    Semicolon = 77,
    Quote = 78,
    Backquote = 79,
    Comma = 80,
    Period = 81,
    Slash = 82,
    Numpad0 = 83,
    Numpad1 = 84,
    Numpad2 = 85,
    Numpad3 = 86,
    Numpad4 = 87,
    Numpad5 = 88,
    Numpad6 = 89,
    Numpad7 = 90,
    Numpad8 = 91,
    Numpad9 = 92,
    NumpadAdd = 93,
    NumpadSubtract = 94,
    NumpadMultiply = 95,
    NumpadDivide = 96,
    NumpadDecimal = 97,
    NumpadEnter = 98,
    MouseLeft = 99,
    MouseRight = 100,
    MouseMiddle = 101,
    MouseBack = 102,
    MouseForward = 103,
}

const NAMES: [&str; 104] = [
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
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
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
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
    "Escape",
    "Enter",
    "Tab",
    "Space",
    "Backspace",
    "Insert",
    "Delete",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "Up",
    "Down",
    "Left",
    "Right",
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
    "MouseLeft",
    "MouseRight",
    "MouseMiddle",
    "MouseBack",
    "MouseForward",
];

impl Key {
    pub const ALL: [Key; 104] = [
        Key::A,
        Key::B,
        Key::C,
        Key::D,
        Key::E,
        Key::F,
        Key::G,
        Key::H,
        Key::I,
        Key::J,
        Key::K,
        Key::L,
        Key::M,
        Key::N,
        Key::O,
        Key::P,
        Key::Q,
        Key::R,
        Key::S,
        Key::T,
        Key::U,
        Key::V,
        Key::W,
        Key::X,
        Key::Y,
        Key::Z,
        Key::Digit0,
        Key::Digit1,
        Key::Digit2,
        Key::Digit3,
        Key::Digit4,
        Key::Digit5,
        Key::Digit6,
        Key::Digit7,
        Key::Digit8,
        Key::Digit9,
        Key::F1,
        Key::F2,
        Key::F3,
        Key::F4,
        Key::F5,
        Key::F6,
        Key::F7,
        Key::F8,
        Key::F9,
        Key::F10,
        Key::F11,
        Key::F12,
        Key::Escape,
        Key::Enter,
        Key::Tab,
        Key::Space,
        Key::Backspace,
        Key::Insert,
        Key::Delete,
        Key::Home,
        Key::End,
        Key::PageUp,
        Key::PageDown,
        Key::Up,
        Key::Down,
        Key::Left,
        Key::Right,
        Key::ShiftLeft,
        Key::ShiftRight,
        Key::CtrlLeft,
        Key::CtrlRight,
        Key::AltLeft,
        Key::AltRight,
        Key::SuperLeft,
        Key::SuperRight,
        Key::CapsLock,
        Key::Minus,
        Key::Equal,
        Key::BracketLeft,
        Key::BracketRight,
        Key::Backslash,
        Key::Semicolon,
        Key::Quote,
        Key::Backquote,
        Key::Comma,
        Key::Period,
        Key::Slash,
        Key::Numpad0,
        Key::Numpad1,
        Key::Numpad2,
        Key::Numpad3,
        Key::Numpad4,
        Key::Numpad5,
        Key::Numpad6,
        Key::Numpad7,
        Key::Numpad8,
        Key::Numpad9,
        Key::NumpadAdd,
        Key::NumpadSubtract,
        Key::NumpadMultiply,
        Key::NumpadDivide,
        Key::NumpadDecimal,
        Key::NumpadEnter,
        Key::MouseLeft,
        Key::MouseRight,
        Key::MouseMiddle,
        Key::MouseBack,
        Key::MouseForward,
    ];

    /// The key's name in the key table ("A", "0", "Space", "MouseLeft", ...).
    pub fn name(self) -> &'static str {
        NAMES[self as usize]
    }

    /// Looks a name up exactly (case-sensitive); Shift, Ctrl and Alt name the left-hand keys.
    pub fn from_name(name: &str) -> Option<Key> {
        match name {
            "Shift" => return Some(Key::ShiftLeft),
            "Ctrl" => return Some(Key::CtrlLeft),
            "Alt" => return Some(Key::AltLeft),
            _ => {}
        }
        NAMES.iter().position(|n| *n == name).map(|i| Key::ALL[i])
    }

    /// Whether the key is in a 128-bit key set.
    pub fn in_set(self, set: &[u32; 4]) -> bool {
        let bit = self as usize;
        set[bit / 32] & (1 << (bit % 32)) != 0
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn key_table_indices() {
        for (name, index) in [
            ("A", 0),
            ("Z", 25),
            ("0", 26),
            ("F12", 47),
            ("Space", 51),
            ("ShiftLeft", 63),
            ("Numpad0", 83),
            ("NumpadEnter", 98),
            ("MouseForward", 103),
            ("Shift", 63),
            ("Ctrl", 65),
            ("Alt", 67),
        ] {
            assert_eq!(
                Key::from_name(name).map(|k| k as usize),
                Some(index),
                "{name}"
            );
        }
        assert_eq!(Key::from_name("space"), None);
        for (i, key) in Key::ALL.iter().enumerate() {
            assert_eq!(*key as usize, i);
        }
    }
}
