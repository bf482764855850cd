#!/usr/bin/env python3
"""How soon an edit or a camera move in Path trace is on the screen, as a person sees it.

Starts the editor's window under a virtual display of its own on a template project, switches it to
Path trace and waits for the first traced sample; then, round after round, changes what the viewport
shows and reads a part of the viewport back from the screen every 10 ms until it shows the change: the
time from the change to the first presented picture of it. Each round waits for a traced sample of
the view before it (so traced bands are on their way to the device when the change comes). The kinds,
in turn:
  inspector  the courtyard paving's Position Y typed into the inspector: the field is opened and the
             value typed by synthetic UI input through the window's own UI pass: the time runs from
             the call that types the value (the field takes it as it is typed)
  mcp_edit   the same value set by `zerel_object_update`, timed from the call
  camera     `zerel_camera_set` between two poses, timed from the call
The paving drops out of view and comes back, the camera looks down on the courtyard from two heights:
either way most of the part read changes. A read shows the change when the mean brightness of one of
its cells moved by more than THRESHOLD from the reads just before the change (a traced picture's
samples move a cell's mean by a few levels at most).

The editor, its display, the loops and this script run on the script's CPU mask (start it with taskset
-c 2,3); --busy N runs N busy loops beside the editor from the first traced sample on. Prints one JSON
line per change and a summary line by kind (n, median, slowest, over 250 ms). --cache keeps the cache
folder, so that later runs do not compile the path tracer again.

Usage: edit_shown.py BUILD_DIR [--busy N] [--rounds N] [--cache DIR] [--shots DIR] [--env NAME=VALUE]...
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_picture_gaps import Editor, Screen, busy_loops, end_run, virtual_display, write_png  # noqa: E402

PAVING = 1  # the template scene's courtyard paving
HEIGHTS = [-0.1, -6.0]  # its Position Y: in place, and dropped out of view
POSES = [{"target": [0, 0.5, 0], "distance": 16, "pitch": 0.45, "yaw": 0.6},
         {"target": [0, 0.5, 0], "distance": 9, "pitch": 1.1, "yaw": 0.6}]
KINDS = ["inspector", "mcp_edit", "camera"]
# Where the window's inspector shows the selected object's Position Y field (the window's own
# coordinates, at the virtual display's size), and the part of the viewport read: screen coordinates
# from the window's origin.
POSITION_Y_FIELD = (1378, 250)
PATCH = (300, 150, 640, 320)
CELLS = (8, 4)
THRESHOLD = 24
READ_EVERY_S = 0.01
LIMIT_S = 20.0


def window_origin(display):
    """The editor window's top-left corner on the screen."""
    env = dict(os.environ, DISPLAY=display)
    for _ in range(200):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "ZEREL"], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], env=env,
                                      capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            return int(values["X"]), int(values["Y"])
        time.sleep(0.1)
    raise RuntimeError("no editor window on the display")


def signature(raw, width, height):
    """The mean green level of each cell of a BGRX picture, from every fourth pixel of every fourth row."""
    columns, rows = CELLS
    cell_w, cell_h = width // columns, height // rows
    means = []
    for row in range(rows):
        for column in range(columns):
            total = count = 0
            for y in range(row * cell_h, (row + 1) * cell_h, 4):
                start = (y * width + column * cell_w) * 4 + 1
                line = raw[start:start + cell_w * 4:16]
                total += sum(line)
                count += len(line)
            means.append(total / max(count, 1))
    return means


def moved(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


class Viewport:
    def __init__(self, screen, origin):
        self.screen = screen
        self.box = (origin[0] + PATCH[0], origin[1] + PATCH[1], PATCH[2], PATCH[3])

    def read(self):
        raw = self.screen.pixels(self.box)
        return raw, signature(raw, self.box[2], self.box[3])


def wait_for_sample(editor, limit=600):
    began = time.monotonic()
    while editor.status().get("accumulated_samples", 0) == 0:
        if time.monotonic() - began > limit:
            raise RuntimeError("no traced sample")
        time.sleep(0.05)


def timed_change(viewport, act, shots, name):
    """Reads the viewport until it differs from the reads before `act` (run on a thread of its own, so
    that its call's answer does not hold the reads); the seconds from the start of `act` to that read."""
    baseline = [viewport.read()[1] for _ in range(3)]
    reference = [sum(values) / len(values) for values in zip(*baseline)]
    noise = max(moved(reference, b) for b in baseline)
    began = [None]

    def run():
        began[0] = time.monotonic()
        act()

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    while began[0] is None and thread.is_alive():
        time.sleep(0.001)
    start = began[0] if began[0] is not None else time.monotonic()
    shown = None
    while time.monotonic() - start < LIMIT_S:
        raw, now = viewport.read()
        taken = time.monotonic()
        if moved(reference, now) > THRESHOLD:
            shown = taken - start
            if shots:
                write_png(os.path.join(shots, name + ".png"), raw, viewport.box[2], viewport.box[3])
            break
        time.sleep(READ_EVERY_S)
    thread.join(30)
    return shown, noise


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the build folder holding editor/zerel_editor and cli/zerel_cli")
    parser.add_argument("--busy", type=int, default=0, help="busy loops on the script's CPUs")
    parser.add_argument("--rounds", type=int, default=6, help="changes of each kind")
    parser.add_argument("--cache", help="cache folder (XDG_CACHE_HOME), kept for later runs")
    parser.add_argument("--shots", help="folder for the first picture that showed each change")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the editor")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="zerel-edit-shown-")
    cache = args.cache or os.path.join(work, "cache")
    os.makedirs(cache, exist_ok=True)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    cli = os.path.join(args.build, "cli", "zerel_cli")
    project = os.path.join(work, "project")
    subprocess.run([cli, "init", project], check=True, capture_output=True)
    log = open(os.path.join(work, "editor.log"), "w")
    # A display another server took meanwhile leaves the window no display to open: a new one is tried.
    for attempt in range(3):
        xvfb, display = virtual_display()
        run = os.path.join(work, f"run-{attempt}")
        os.makedirs(run)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_CACHE_HOME=cache)
        env.pop("MESA_SHADER_CACHE_DIR", None)
        env.pop("XAUTHORITY", None)
        env.update(item.split("=", 1) for item in args.env)
        process = subprocess.Popen([os.path.join(args.build, "editor", "zerel_editor"), "--project", project],
                                   env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            editor = Editor(run, process)
            break
        except RuntimeError:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            end_run([], xvfb, None)
            if attempt == 2:
                raise
    loops = []
    lines = []
    try:
        while editor.status().get("rendered_frames", 0) == 0:
            time.sleep(0.2)
        viewport = Viewport(Screen(display), window_origin(display))
        editor.call("zerel_selection_set", {"ids": [PAVING]})
        editor.call("zerel_camera_set", POSES[0])
        editor.call("zerel_render_set", {"mode": "PathTrace"})
        wait_for_sample(editor)
        loops = busy_loops(args.busy)
        time.sleep(1)
        height, pose = 0, 0
        for number in range(args.rounds * len(KINDS)):
            kind = KINDS[number % len(KINDS)]
            wait_for_sample(editor)
            time.sleep(0.3)
            if kind == "camera":
                pose = 1 - pose
                arguments = POSES[pose]
                act = lambda: editor.call("zerel_camera_set", arguments)  # noqa: E731
            else:
                height = 1 - height
                value = HEIGHTS[height]
                if kind == "mcp_edit":
                    patch = {"id": PAVING, "patch": {"transform": {"position": [0.0, value, 0.0]}}}
                    act = lambda: editor.call("zerel_object_update", patch)  # noqa: E731
                else:
                    # The field opens for typing on a double click, its text selected; the typed
                    # value replaces it and is taken as it is typed.
                    editor.call("zerel_ui_input", {"events": [
                        {"click": list(POSITION_Y_FIELD), "double": True}, {"wait": 2},
                        {"key": "A", "modifiers": ["ctrl"]}, {"wait": 2}]})
                    events = [{"text": f"{value:.2f}"}, {"key": "Enter"}]
                    act = lambda: editor.call("zerel_ui_input", {"events": events})  # noqa: E731
            shown, noise = timed_change(viewport, act, args.shots, f"{number:02d}-{kind}")
            line = {"n": number, "kind": kind, "busy": args.busy,
                    "shown_ms": round(shown * 1000) if shown is not None else None, "baseline_noise": round(noise, 1)}
            if kind != "camera":
                got = editor.call("zerel_object_get", {"id": PAVING}).get("value", {})
                line["position_y"] = got.get("object", {}).get("transform", {}).get("position", [None] * 3)[1]
            lines.append(line)
            print(json.dumps(line), flush=True)
    finally:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(5)  # unsaved edits hold a SIGTERM at the prompt
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(process.pid, signal.SIGKILL)
        log.close()
        end_run(loops, xvfb, None if args.cache else work)
    summary = {"busy": args.busy}
    for kind in KINDS:
        times = sorted(line["shown_ms"] for line in lines if line["kind"] == kind and line["shown_ms"] is not None)
        summary[kind] = {"n": len(times), "median_ms": times[len(times) // 2] if times else None,
                         "max_ms": times[-1] if times else None, "over_250ms": sum(1 for t in times if t > 250),
                         "missed": sum(1 for line in lines if line["kind"] == kind and line["shown_ms"] is None)}
    print(json.dumps(summary))


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
