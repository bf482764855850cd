//! Keys: the legacy key mask bits of [`crate::Update::keys`] and
//! [`crate::ViewState::keys`], and the key table whose indices are the
//! bits of the 128-bit key sets (`held`, `pressed`, `released`).

include!("key_table.rs");

impl Key {
    /// The key's name in the key table ("A", "0", "Space", "MouseLeft", ...).
    pub fn name(self) -> &'static str {
        NAMES[self as usize]
    }

    /// Looks a name up exactly (case-sensitive); Shift, Ctrl and Alt name the left-hand keys.
    pub fn from_name(name: &str) -> Option<Key> {
        if let Some((_, key)) = ALIASES.iter().find(|(alias, _)| *alias == name) {
            return Some(*key);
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
