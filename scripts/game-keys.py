#!/usr/bin/env python3
"""Makes the gameplay key tables from gameplay/game_keys.txt.

Usage: scripts/game-keys.py [--check]

Writes the engine's key table (gameplay/game_keys.h), the Rust crate's (crates/zerel-game/src/key_table.rs)
and the key list between the marks in docs/rust-scripts.md. With --check it writes nothing, names each of
them that differs from what the list makes and exits 1 if any does.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = "gameplay/game_keys.txt"
CPP = "gameplay/game_keys.h"
RUST = "crates/zerel-game/src/key_table.rs"
DOCS = "docs/rust-scripts.md"
DOCS_BEGIN = "<!-- The key list below is made by scripts/game-keys.py from gameplay/game_keys.txt. -->\n"
DOCS_END = "<!-- End of the key list. -->\n"
MADE = "made by scripts/game-keys.py from gameplay/game_keys.txt:\n// edit that list and run the script"
KEY_BITS = 128  # a key set's bits
MASK_BITS = 31  # bit 31 of the legacy mask is never set


def fail(message):
    sys.exit(f"{SOURCE}: {message}")


def read_list():
    keys, mask = [], []
    with open(os.path.join(ROOT, SOURCE), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "key" and len(words) == 2:
                keys.append(words[1])
            elif words[0] == "mask" and len(words) in (3, 4):
                mask.append((words[1], words[2:]))
            else:
                fail(f"line {number}: expected 'key <name>' or 'mask <name> <key> [<key>]'")
    if len(set(keys)) != len(keys) or len(keys) > KEY_BITS:
        fail(f"the keys must be distinct and at most {KEY_BITS}")
    for name, members in mask:
        if any(member not in keys for member in members):
            fail(f"mask {name} names a key the list does not hold")
        if name in keys and name != members[0]:
            fail(f"mask {name} is a key's name, so it must be its first key")
    if len({name for name, _ in mask}) != len(mask) or len(mask) > MASK_BITS:
        fail(f"the mask names must be distinct and at most {MASK_BITS}")
    return keys, mask


def rust_variant(name):
    return "Digit" + name if name[0].isdigit() else name


def rust_mask_constant(name):
    return "NUM" + name if name[0].isdigit() else re.sub(r"(?<=[a-z])(?=[A-Z])", "_", name).upper()


def aliases(keys, mask):
    """The mask names that are no key's own, with the key they name."""
    return [(name, members[0]) for name, members in mask if name not in keys]


def packed(words, indent="    ", width=110):
    """The words on as few lines as the width allows."""
    lines = [indent]
    for word in words:
        if len(lines[-1]) + 1 + len(word) > width:
            lines.append(indent)
        lines[-1] += ("" if lines[-1] == indent else " ") + word
    return lines


def cpp_text(keys, mask):
    out = [f"// The gameplay key table, {MADE}.", "#pragma once", "", "#include <array>", "#include <cstddef>",
           "#include <cstdint>", "#include <string_view>", "", "namespace zerel {", "",
           "// A key's index is its bit in a KeySet.", f"inline constexpr size_t kKeyCount = {len(keys)};",
           "inline constexpr uint8_t kNoKey = 255;", "inline constexpr std::array<std::string_view, kKeyCount> kKeyNames = {"]
    out += packed([f'"{name}",' for name in keys])
    out += ["};", "",
            "// The legacy 32-bit key mask: bit b is set while key `first` or `second` of row b is held. A row's",
            "// name that is no key's own (Shift) names its first key wherever keys are named.",
            "struct LegacyMaskRow {", "    std::string_view name;", "    uint8_t first;", "    uint8_t second = kNoKey;",
            "};", f"inline constexpr std::array<LegacyMaskRow, {len(mask)}> kLegacyMaskRows = {{{{"]
    out += packed([f'{{"{name}", {", ".join(str(keys.index(member)) for member in members)}}},'
                   for name, members in mask])
    out += ["}};", "", "}  // namespace zerel", ""]
    return "\n".join(out)


def rust_text(keys, mask):
    out = [f"// The key table, {MADE}.", "",
           "// Legacy key mask bits. Shift, Ctrl and Alt stand for either hand's key; the",
           "// digits for the row or the numpad key."]
    out += [f"pub const {rust_mask_constant(name)}: u32 = 1 << {bit};" for bit, (name, _) in enumerate(mask)]
    out += ["", "/// A key of the key table; its value is its bit in a key set.", "#[repr(u8)]",
            "#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]", "pub enum Key {"]
    out += [f"    {rust_variant(name)} = {index}," for index, name in enumerate(keys)]
    out += ["}", "", f"const NAMES: [&str; {len(keys)}] = ["]
    out += [f'    "{name}",' for name in keys]
    named = aliases(keys, mask)
    out += ["];", "", "// The mask names that are no key's own, and the key each names.",
            f"const ALIASES: [(&str, Key); {len(named)}] = ["]
    out += [f'    ("{name}", Key::{rust_variant(key)}),' for name, key in named]
    out += ["];", "", "impl Key {", f"    pub const ALL: [Key; {len(keys)}] = ["]
    out += [f"        Key::{rust_variant(name)}," for name in keys]
    out += ["    ];", "}", ""]
    return "\n".join(out)


def docs_list(keys, mask):
    names = ", ".join(f"`{name}`" for name in keys)
    bits = ", ".join(f"`{rust_mask_constant(name)}` ({' or '.join(members)})" for name, members in mask)
    named = ", ".join(f"`{name}`" for name, _ in aliases(keys, mask))
    return (f"The {len(keys)} keys, bit 0 first: {names}.\n\n"
            f"The older masks' bits (`keys::*`), bit 0 first: {bits}. In key lists {named} name the left-hand keys.\n")


def docs_text(keys, mask):
    with open(os.path.join(ROOT, DOCS), encoding="utf-8") as f:
        text = f.read()
    begin, end = text.find(DOCS_BEGIN), text.find(DOCS_END)
    if begin < 0 or end < begin:
        sys.exit(f"{DOCS}: the key list's marks are missing")
    return text[:begin + len(DOCS_BEGIN)] + docs_list(keys, mask) + text[end:]


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__)
    keys, mask = read_list()
    made = {CPP: cpp_text(keys, mask), RUST: rust_text(keys, mask), DOCS: docs_text(keys, mask)}
    stale = []
    for path, text in made.items():
        full = os.path.join(ROOT, path)
        current = open(full, encoding="utf-8").read() if os.path.exists(full) else None
        if current == text:
            continue
        if check:
            stale.append(path)
        else:
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
    for path in stale:
        print(f"{path} differs from what {SOURCE} makes: run scripts/game-keys.py")
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
