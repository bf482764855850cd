#!/usr/bin/env python3
"""Captures of every kind asked of the headless editor while it switches to Path trace, from outside.

Each round starts a headless editor on a template project (one cache folder for all rounds, so the
first round compiles cold and the later ones load what it kept, unless ZEREL_COMPILE_DELAY_MS holds
their compile), asks `render.set PathTrace` and at once a capture of one kind (plain, `min_samples`
8, scope window, in turn), then a capture of the next kind while the path tracer may still compile,
then waits for the first traced sample, moves the camera and asks a third. Prints one JSON line per
capture (round, when, kind, seconds to the answer, `bounded`, `mode`, `view`, samples, or the error)
and a summary line with a row per kind and moment (n, within the bound saying the view, slowest).
--first-round starts the count elsewhere (the kinds turn with it), for runs side by side; --window asks
the window, under a virtual display of its own. Each line says its side ("headless" or "window").
--merge reads the lines of earlier runs instead (files, "-" for standard input) and prints their table
by kind, moment and side, with the views said.

Usage: capture_bounds.py BUILD_DIR [--rounds N] [--first-round N] [--busy N] [--window]
                         [--env NAME=VALUE]...
       capture_bounds.py --merge FILE...
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_picture_gaps import Editor, busy_loops, end_run, virtual_display  # noqa: E402

KINDS = [("plain", {}), ("min_samples", {"min_samples": 8}), ("window", {"scope": "window"})]
BOUND_S = 29.5  # the request's deadline is 30 s; the editor answers 2 s before it at the latest


def capture(editor, arguments):
    began = time.monotonic()
    try:
        reply = editor.call("zerel_viewport_capture", arguments, timeout=40)
    except OSError as error:
        return {"s": round(time.monotonic() - began, 2), "error": str(error)}
    took = round(time.monotonic() - began, 2)
    value = reply.get("value")
    if not reply.get("ok") or not isinstance(value, dict):
        return {"s": took, "error": json.dumps(reply)[:200]}
    return {"s": took, "bounded": value.get("bounded"), "mode": value.get("mode"), "view": value.get("view"),
            "samples": value.get("accumulated_samples")}


def within_bound(a):
    return "error" not in a and a["s"] < BOUND_S and a.get("view") in ("asked", "earlier")


def summary(answers):
    """The table by kind, moment and side (n, within the bound saying the view, slowest, views said)."""
    table = {}
    for a in answers:
        row = table.setdefault(f"{a['kind']} {a['when']} {a.get('side', '?')}",
                               {"n": 0, "ok": 0, "max_s": 0, "views": {}})
        row["n"] += 1
        row["ok"] += 1 if within_bound(a) else 0
        row["max_s"] = max(row["max_s"], a["s"])
        said = "error" if "error" in a else f"{a.get('mode')} {a.get('view')}{' bounded' if a.get('bounded') else ''}"
        row["views"][said] = row["views"].get(said, 0) + 1
    within = [a for a in answers if within_bound(a)]
    return [{"table": dict(sorted(table.items()))},
            {"captures": len(answers), "within_bound_saying_view": len(within),
             "slowest_s": max((a["s"] for a in answers), default=0),
             "earlier": sum(1 for a in within if a["view"] == "earlier")}]


def merge(paths):
    answers = []
    for path in paths:
        with sys.stdin if path == "-" else open(path) as lines:
            answers += [a for a in map(json.loads, filter(str.strip, lines)) if "round" in a]
    for line in summary(answers):
        print(json.dumps(line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?")
    parser.add_argument("--merge", nargs="+", metavar="FILE", help="the table of earlier runs' lines")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--first-round", type=int, default=0)
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--window", action="store_true", help="the window under a virtual display")
    args = parser.parse_args()
    if args.merge:
        return merge(args.merge)
    if not args.build:
        parser.error("the build folder is needed")
    work = tempfile.mkdtemp(prefix="zerel-captures-")
    xvfb, display = virtual_display() if args.window else (None, None)
    cli = os.path.join(args.build, "cli", "zerel_cli")
    loops = busy_loops(args.busy)
    answers = []
    try:
        for round_number in range(args.first_round, args.first_round + args.rounds):
            project = os.path.join(work, f"project-{round_number}")
            subprocess.run([cli, "init", project], check=True, capture_output=True)
            run = os.path.join(work, f"run-{round_number}")
            os.makedirs(run)
            env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(work, "config"),
                       XDG_CACHE_HOME=os.path.join(work, "cache"))
            env.pop("MESA_SHADER_CACHE_DIR", None)
            env.update(item.split("=", 1) for item in args.env)
            if display:
                env["DISPLAY"] = display
                env.pop("XAUTHORITY", None)
            command = [os.path.join(args.build, "editor", "zerel_editor"), "--project", project]
            process = subprocess.Popen(command if display else command + ["--headless"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                editor = Editor(run)
                while editor.status().get("rendered_frames", 0) == 0:
                    time.sleep(0.2)
                editor.call("zerel_render_set", {"mode": "PathTrace", "render_scale": 0.5})
                for step, when in enumerate(["at_switch", "after", "camera_moved"]):
                    if when == "camera_moved":
                        began = time.monotonic()
                        while (editor.status().get("accumulated_samples", 0) == 0
                               and time.monotonic() - began < 900):
                            time.sleep(0.5)
                        editor.call("zerel_camera_set", {"target": [0, 0.5, 0], "distance": 8, "pitch": 0.35,
                                                         "yaw": 0.4 + round_number})
                    kind, arguments = KINDS[(round_number + step) % len(KINDS)]
                    answer = {"round": round_number, "side": "window" if display else "headless", "when": when,
                              "kind": kind, **capture(editor, arguments)}
                    answers.append(answer)
                    print(json.dumps(answer), flush=True)
            finally:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait(15)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    os.killpg(process.pid, signal.SIGKILL)
    finally:
        end_run(loops, xvfb, work)

    lines = summary(answers)
    lines[1] = {"busy": args.busy, **lines[1]}
    for line in lines:
        print(json.dumps(line))


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
