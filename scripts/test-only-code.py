#!/usr/bin/env python3
"""Lists the functions and types of the programs' sources whose only users are tests.

Usage: scripts/test-only-code.py [--all]

Reads the C++ sources (comments and string literals removed), finds the functions and types they
declare, and counts every other mention of each name: in the programs' own sources and in the
tests, benchmarks and fuzz targets. A name mentioned outside its declarations only by tests is
listed with the files that mention it, unless scripts/test-only-code.reasons gives a reason to keep
it ("name: reason" per line); --all also prints the kept names with their reasons. The exit status
is 1 while anything is listed without a reason.

Names are matched as words, so a test-only function that shares its name with another one in use
is not seen: the list may miss entries, but what it lists is reached by tests alone.
"""
import os
import re
import sys
from collections import defaultdict

sys.dont_write_bytecode = True  # no cache folder beside the sources
from reasons_file import read_reasons

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM_FOLDERS = ["core", "assets", "audio", "gameplay", "render", "procgen", "script", "game-ui", "editor", "cli"]
TEST_FOLDERS = {"tests", "fuzz", "bench"}
SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
REASONS = os.path.join(ROOT, "scripts", "test-only-code.reasons")

KEYWORDS = {
    "return", "else", "case", "throw", "new", "delete", "co_return", "co_await", "co_yield", "goto",
    "sizeof", "alignof", "decltype", "typeid", "not", "and", "or", "if", "while", "for", "switch", "do",
    "using", "namespace", "operator", "static_assert", "default", "public", "private", "protected",
}
# Names a C++ source declares that stand for the language or the toolkit's hooks, not for our code.
IGNORED = {"main", "operator", "TEST", "TEST_F", "TEST_P"}

COMMENT_OR_STRING = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
WORD = re.compile(r"[A-Za-z_]\w*")
# `<type words> [Qualifier::]name(` at the start of a line: a function's declaration or definition.
FUNCTION = re.compile(
    r"^[ \t]*(?:template\s*<[^;{}]*>\s*)?"
    r"((?:[A-Za-z_][\w:]*(?:<[^;(){}=]*>)?[\s*&]+)+)"
    r"((?:[A-Za-z_]\w*::)*)(~?[A-Za-z_]\w*)\s*\(", re.M)
TYPE = re.compile(r"\b(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?([:{;])")
ALIAS = re.compile(r"\busing\s+([A-Za-z_]\w*)\s*=")


def strip(text):
    """The text with comments and literals blanked, line breaks kept so that offsets still match lines."""
    return COMMENT_OR_STRING.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def sources():
    for folder in PROGRAM_FOLDERS + ["bench", "tests"]:
        for base, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = [d for d in dirs if d not in {"node_modules", "data"}]
            for name in files:
                if name.endswith(SUFFIXES):
                    path = os.path.join(base, name)
                    relative = os.path.relpath(path, ROOT)
                    is_test = bool(TEST_FOLDERS & set(relative.split(os.sep)[:-1])) or relative.startswith("tests" + os.sep)
                    yield relative, is_test


def declarations(text):
    """(name, kind, start, end) for every declaration site: spans whose mentions of the name are not uses."""
    found = []
    for match in FUNCTION.finditer(text):
        type_words = WORD.findall(match.group(1))
        if not type_words or type_words[0] in KEYWORDS:
            continue
        name = match.group(3).lstrip("~")
        found.append((name, "function", match.start(3), match.end(3)))
        # A member defined outside its class names the class: that is no use of the class either.
        for qualifier in filter(None, match.group(2).split("::")):
            start = text.index(qualifier, match.start(2))
            found.append((qualifier, None, start, start + len(qualifier)))
    for match in TYPE.finditer(text):
        name = match.group(1)
        end = match.end(1)
        if match.group(2) == ";":  # a forward declaration
            found.append((name, None, match.start(1), end))
            continue
        # The body names the type for its constructors, destructor and copy rules.
        body_end = text.find("{", match.end(1))
        depth, i = 0, body_end
        while 0 <= i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            if depth == 0:
                break
            i += 1
        found.append((name, "type", match.start(1), end))
        if body_end >= 0:
            found.append((name, None, body_end, max(i, body_end)))
    for match in ALIAS.finditer(text):
        found.append((match.group(1), "type", match.start(1), match.end(1)))
    return found


def main():
    program_texts, test_texts = {}, {}
    for relative, is_test in sources():
        with open(os.path.join(ROOT, relative), encoding="utf-8", errors="replace") as handle:
            (test_texts if is_test else program_texts)[relative] = strip(handle.read())

    declared = {}  # name -> (kind, first place)
    program_uses = defaultdict(int)
    for relative, text in program_texts.items():
        sites = declarations(text)
        excluded = defaultdict(list)
        for name, kind, start, end in sites:
            excluded[name].append((start, end))
            if kind and name not in IGNORED and name not in declared:
                declared[name] = (kind, f"{relative}:{text.count(chr(10), 0, start) + 1}")
        for match in WORD.finditer(text):
            name = match.group(0)
            if not any(start <= match.start() < end for start, end in excluded.get(name, ())):
                program_uses[name] += 1

    test_users = defaultdict(set)
    for relative, text in test_texts.items():
        for name in set(WORD.findall(text)):
            test_users[name].add(relative)

    reasons = read_reasons(REASONS, ":")

    unexplained = 0
    for name in sorted(declared, key=lambda n: declared[n][1]):
        kind, place = declared[name]
        if program_uses[name] or not test_users[name]:
            continue
        users = ", ".join(sorted(test_users[name])[:3]) + (" …" if len(test_users[name]) > 3 else "")
        if name in reasons:
            if "--all" in sys.argv:
                print(f"kept  {kind:8} {name:40} {place}  ({reasons[name]})")
            continue
        unexplained += 1
        print(f"{kind:8} {name:40} {place}  used by {users}")
    stale = [name for name in reasons if program_uses[name] or not test_users[name]]
    for name in stale:
        print(f"reason without a test-only entry: {name}")
    return 1 if unexplained or stale else 0


if __name__ == "__main__":
    sys.exit(main())
