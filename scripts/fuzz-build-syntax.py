#!/usr/bin/env python3
"""Checks that the fuzz build (make fuzz, clang) would compile the sources where the compilers part ways.

Usage: scripts/fuzz-build-syntax.py <build folder> [clang++]

The test build is GCC's; make fuzz builds the same sources with clang. Whole-tree syntax passes cost
minutes of CI, so this one parses, with clang -fsyntax-only and the fuzz build's flags, the fuzz
targets and every program source that uses a compiler extension (builtins, attributes, vector types,
half types, GCC pragmas): the code that one compiler takes and the other refuses. Each source gets
the flags of the build entry that compiles it (a unity batch stands for the sources it includes).
The exit status is 1 when clang refuses one, with clang's messages.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXTENSION = re.compile(r"__builtin_\w+|__attribute__|vector_size|_Float16|__fp16|#pragma GCC|__int128|\basm\b")
# GCC's own options, which clang does not know; the warnings are GCC's concern.
GCC_ONLY = {"-Wno-subobject-linkage", "-fvect-cost-model=dynamic", "-Werror"}
FUZZ_FLAGS = ["-fsanitize=fuzzer-no-link,address,undefined", "-fno-sanitize-recover=undefined"]
INCLUDE = re.compile(r'^#include\s+"([^"]+)"', re.M)


def is_program_source(path):
    parts = os.path.relpath(path, ROOT).split(os.sep)
    return not ({"tests", "bench"} & set(parts)) and not parts[0].startswith("build")


def clang_command(entry, source, clang):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = [clang, "-fsyntax-only", "-w", *FUZZ_FLAGS]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = arg == "-o"
        elif arg not in GCC_ONLY and arg != entry["file"]:
            out.append(arg)
    return out + [source]


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build = sys.argv[1]
    clang = sys.argv[2] if len(sys.argv) > 2 else "clang++"
    with open(os.path.join(build, "compile_commands.json")) as file:
        entries = json.load(file)
    # Each source with the entry that compiles it, directly or inside a unity batch.
    sources = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if "/unity/" in path:
            with open(path) as batch:
                for included in INCLUDE.findall(batch.read()):
                    sources.setdefault(os.path.normpath(os.path.join(ROOT, included)), entry)
        else:
            sources.setdefault(path, entry)
    checked = []
    for path, entry in sorted(sources.items()):
        fuzz_target = f"{os.sep}fuzz{os.sep}" in path
        if not fuzz_target and not is_program_source(path):
            continue
        with open(path, errors="replace") as file:
            if fuzz_target or EXTENSION.search(file.read()):
                checked.append((path, clang_command(entry, path, clang), entry["directory"]))
    if not checked:
        print("No sources to check: is compile_commands.json from a build of this tree?", file=sys.stderr)
        return 1

    def parse(job):
        path, command, folder = job
        return path, subprocess.run(command, cwd=folder, capture_output=True, text=True)

    refused = 0
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        for path, ran in pool.map(parse, checked):
            if ran.returncode != 0:
                refused += 1
                print(f"clang refuses {os.path.relpath(path, ROOT)}:\n{ran.stderr}")
    print(f"{len(checked)} sources parsed by clang, {refused} refused")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
