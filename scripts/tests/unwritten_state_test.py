#!/usr/bin/env python3
"""scripts/unwritten-state.py on a small tree of its own: a member the program reads and only a test
writes is listed, and one the program writes and only a test reads; the reasons file keeps them, and a
reason for a member no longer listed is reported."""
import json
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "unwritten-state.py")

SOURCES = {
    "app/counter.h": """#pragma once
#include <algorithm>
#include <vector>
namespace demo {
struct Counter {
    int limit = 3;
    int seen = 0;
    std::vector<int> items;
};
int step(Counter& counter);
}  // namespace demo
""",
    "app/counter.cpp": """#include "app/counter.h"
namespace demo {
int step(Counter& counter) {
    counter.seen += 1;
    counter.items.push_back(1);
    return std::min(static_cast<int>(counter.items.size()), counter.limit);
}
}  // namespace demo
""",
    "app/tests/counter_test.cpp": """#include "app/counter.h"
int main() {
    demo::Counter counter;
    counter.limit = 1;
    demo::step(counter);
    return std::max(counter.seen, 0) == 1 ? 0 : 1;
}
""",
    # The build's batch of the program's sources, as the unity build writes it.
    "build/unity/app_0.cpp": '#include "app/counter.cpp"\n',
}

LIMIT = ("unwritten Counter::limit app/counter.h:6 read at app/counter.cpp:6; "
         "written only by tests (app/tests/counter_test.cpp:4)")
SEEN = ("test-read Counter::seen app/counter.h:7 written at app/counter.cpp:4; "
        "read only by tests (app/tests/counter_test.cpp:6)")

# (reasons file or None, the lines printed, exit status)
CASES = [
    (None, [SEEN, LIMIT], 1),
    ("Counter::limit: tests lower it\nCounter::*: kept whole\n", [], 0),
    ("Counter::seen: a test reads it\nGone::member: no longer here\n",
     [LIMIT, "reason for a member no longer listed: Gone::member"], 1),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory(prefix="unwritten-state-test-") as root:
        root = os.path.realpath(root)
        for path, text in SOURCES.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                handle.write(text)
        units = ["build/unity/app_0.cpp", "app/tests/counter_test.cpp"]
        with open(os.path.join(root, "build", "compile_commands.json"), "w", encoding="utf-8") as handle:
            json.dump([{"directory": os.path.join(root, "build"), "file": os.path.join(root, unit),
                        "command": f"c++ -I{root} -std=gnu++20 -O2 -o {unit}.o -c {os.path.join(root, unit)}"}
                       for unit in units], handle)
        os.makedirs(os.path.join(root, "scripts"))
        reasons = os.path.join(root, "scripts", "unwritten-state.reasons")
        for text, expected, status in CASES:
            if text is None:
                if os.path.exists(reasons):
                    os.remove(reasons)
            else:
                with open(reasons, "w", encoding="utf-8") as handle:
                    handle.write(text)
            run = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "build"), "--root", root, "--jobs", "2"],
                                 capture_output=True, text=True, check=False)
            lines = [" ".join(line.split()) for line in run.stdout.splitlines()]
            if lines != expected or run.returncode != status:
                failures += 1
                print(f"reasons {text!r}: expected status {status} and {expected}\n"
                      f"got status {run.returncode} and {lines}\n{run.stderr}")
    print("unwritten-state on its small tree:", "failed" if failures else "as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
