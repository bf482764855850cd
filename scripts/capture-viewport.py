#!/usr/bin/env python3
"""Runs the headless editor on a project, frames its edit camera on every entity and captures its
viewport over MCP (standard input and output, one JSON message a line) as a PNG file (with --window,
the whole editor window as another); with
--path-traced it captures the same view path traced with a fixed sample count as a second file.
With --play it then plays the project for a few seconds: Play (which builds its gameplay), a walk
forward, a capture while playing, kept as another PNG file, then Stop. Each file is printed as a
line saying what it shows and a line with its path. Each step waits as long as the editor shows
progress; a step that is slow says so on standard error, and one that shows none for a long stretch
fails, naming the step, what it waited for and the editor's last status.
Usage: capture-viewport.py <zerel_editor> <project> <output.png> [--viewport WxH]
                           [--window <editor.png>] [--path-traced <traced.png>] [--play <playing.png>]
                           [editor options]"""
import base64
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

# The run waits for progress, not for a fixed time: a step gives up only when the editor has shown no
# progress for this long (a first path-traced frame compiles its pipelines, minutes on a loaded CPU
# renderer, and a Rust build takes as long as cargo does).
STALL_SECONDS = 600
SLOW_NOTE_SECONDS = 60  # a step that takes longer says so on standard error, and again as often
POLL_SECONDS = 0.2
# What shows the editor moving: frames drawn, samples accumulated, game time, builds, loads and
# imports starting or ending, jobs logged, render settings taken over.
PROGRESS_FIELDS = ("rendered_frames", "accumulated_samples", "simulation_time", "build_pending", "load_pending",
                   "import_pending", "playing", "play_epoch", "recent_jobs", "render")
# Work that moves no status field (the path tracer compiling on a loaded CPU renderer) shows in the
# editor's CPU time: this much of it since the last progress counts as progress.
CPU_PROGRESS_SECONDS = 5.0
# The status fields a note on a slow step shows (a failure shows the whole status).
BRIEF_FIELDS = ("rendered_frames", "accumulated_samples", "render_frame_ms", "simulation_time", "build_pending",
                "load_pending", "playing")
# The answer to a request that passed the editor's own deadline; it is asked again.
TIMED_OUT = "Editor request timed out"
WALK_MS = 2000  # how long W is held: the player walks about seven metres
FRAMING_CLOSER = 0.8
TRACED_SCALE = 0.5
TRACED_SAMPLES = 16  # samples per pixel of the path-traced picture: few enough for a CPU renderer
# The editor's panels around the viewport at a scale of 1, a first guess for the window's size
# when a viewport size is asked; the window is resized to the measured margins when it is off.
PANEL_MARGINS = (525, 385)


class Editor:
    """The headless editor serving MCP on its standard input and output."""

    def __init__(self, args):
        self.child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.next_id = 0
        self.step = "Start-up"  # what the run is doing, for its messages
        threading.Thread(target=self._read_lines, daemon=True).start()

    def _read_lines(self):
        for line in self.child.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def finish(self, grace):
        # The editor ends with its standard input (and removes its session file); a stuck one is killed.
        try:
            self.child.stdin.close()
            self.child.wait(timeout=grace)
        except (OSError, subprocess.TimeoutExpired):
            self.child.kill()
            self.child.wait()

    def fail(self, text):
        self.finish(5)
        sys.exit(text)

    def send(self, message):
        self.child.stdin.write(json.dumps(message) + "\n")
        self.child.stdin.flush()

    def call(self, method, params):
        self.next_id += 1
        ident = self.next_id
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        asked = f"{method} {params['name']}" if "name" in params else method
        # The editor answers every request by its own deadline, a time-out included: a longer
        # silence is a hang.
        deadline = time.monotonic() + STALL_SECONDS
        while True:
            try:
                line = self.lines.get(timeout=max(deadline - time.monotonic(), 0.001))
            except queue.Empty:
                self.fail(f"{self.step}: no answer from the editor to {asked} in {STALL_SECONDS} s")
            if line is None:
                self.fail(f"{self.step}: the editor ended without an answer to {asked}")
            message = json.loads(line)
            if message.get("id") == ident:
                if "error" in message:
                    self.fail(f"{self.step}: {asked}: {message['error'].get('message')}")
                return message["result"]

    def tool(self, name, arguments):
        """The tool's result: its structured answer, or its error text as a string."""
        result = self.call("tools/call", {"name": name, "arguments": arguments})
        if result.get("isError"):
            return " ".join(item.get("text", "") for item in result.get("content", []))
        return result

    def status(self):
        """The editor's status, or None when the request timed out in a busy editor."""
        answer = self.tool("zerel_get_status", {})
        if isinstance(answer, str):
            if TIMED_OUT in answer:
                return None
            self.fail(f"{self.step}: zerel_get_status: {answer}")
        return answer["structuredContent"]

    def asked_until_answered(self, name, arguments):
        """The tool's answer, asked again while it times out and the editor still makes progress."""
        progress = Progress(self)
        while True:
            answer = self.tool(name, arguments)
            if not (isinstance(answer, str) and TIMED_OUT in answer):
                return answer
            print(f"{self.step}: {name} timed out in the editor; asking again", file=sys.stderr, flush=True)
            progress.check(self.status())

    def capture(self, what, arguments=None):
        """The PNG bytes and the size of the viewport's capture."""
        self.step = f"{what} capture"
        result = self.asked_until_answered("zerel_viewport_capture", arguments or {"settle_frames": 2})
        images = [] if isinstance(result, str) else [i for i in result["content"] if i.get("type") == "image"]
        if not images:
            self.fail(f"{what} capture failed: {result}")
        answer = result.get("structuredContent", {})
        return base64.b64decode(images[0]["data"]), (answer.get("width"), answer.get("height"))

    def checked(self, name, arguments):
        """The structured answer of a tool that reads or sets a value (asking twice does no harm)."""
        answer = self.asked_until_answered(name, arguments)
        if isinstance(answer, str):
            self.fail(f"{self.step}: {name}: {answer}")
        return answer.get("structuredContent", {})

    def frame_everything(self):
        """Points the edit camera at every entity, leaving nothing selected (a selection is outlined)."""
        self.step = "Framing every entity"
        ids, offset = [], 0
        while offset is not None:
            page = self.checked("zerel_object_list", {"limit": 500, "offset": offset})
            ids += [item["id"] for item in page["items"]]
            offset = page.get("next_offset")
        if ids:
            camera = self.checked("zerel_camera_focus", {"ids": ids})
            self.checked("zerel_selection_set", {"ids": []})
            # Framing fits the sphere around everything's box, which leaves a wide, flat scene small
            # in a wide picture; closer, the box still fits.
            self.checked("zerel_camera_set", {"distance": camera["distance"] * FRAMING_CLOSER})


def write_png(output, data, what):
    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    # Written beside the target and renamed, so a reader never sees half a file.
    with tempfile.NamedTemporaryFile(dir=folder, delete=False, suffix=".tmp") as temp:
        temp.write(data)
    os.replace(temp.name, output)
    print(f"{what}:", flush=True)
    print(os.path.abspath(output), flush=True)


def cpu_seconds(pid):
    """The CPU time a process has used so far, or None when it cannot be read."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return None


class Progress:
    """When the editor last showed progress (a change in any of PROGRESS_FIELDS of its status, or
    CPU_PROGRESS_SECONDS of work); the run fails once it has shown none for STALL_SECONDS, naming its
    step and the last status."""

    def __init__(self, editor):
        self.editor = editor
        self.began = self.moved = self.noted = time.monotonic()
        self.seen = None
        self.cpu = cpu_seconds(editor.child.pid)

    def check(self, status):
        now = time.monotonic()
        seen = None if status is None else [status.get(key) for key in PROGRESS_FIELDS]
        cpu = cpu_seconds(self.editor.child.pid)
        working = cpu is not None and self.cpu is not None and cpu - self.cpu >= CPU_PROGRESS_SECONDS
        if (seen is not None and seen != self.seen) or working:
            self.seen, self.moved, self.cpu = seen, now, cpu
        shown = json.dumps(status) if status is not None else "(its status request timed out too)"
        if now - self.moved > STALL_SECONDS:
            self.editor.fail(f"{self.editor.step}: no progress in {STALL_SECONDS} s (no frame drawn, no sample"
                             f" traced, no game time, no build, load or job finished, no work done); the"
                             f" editor's status: {shown}")
        if now - self.noted >= SLOW_NOTE_SECONDS:
            self.noted = now
            brief = shown if status is None else json.dumps(
                {key: status.get(key) for key in BRIEF_FIELDS} | {"mode": status.get("render", {}).get("mode")})
            print(f"{self.editor.step}: still waiting after {now - self.began:.0f} s; {brief}", file=sys.stderr,
                  flush=True)


def wait_for(editor, what, done):
    """Polls the status until `done` holds for it, as long as the editor makes progress."""
    editor.step = f"Waiting for {what}"
    progress = Progress(editor)
    while True:
        status = editor.status()
        if status is not None and done(status):
            return status
        progress.check(status)
        time.sleep(POLL_SECONDS)


def play(editor, output):
    # Play builds the gameplay and starts once it has loaded; while an earlier build or load still
    # runs it is refused, and asked again as long as that build or load makes progress.
    editor.step = "Play (the gameplay's build and load)"
    progress = Progress(editor)
    while True:
        answer = editor.tool("zerel_play_control", {"action": "play"})
        if not isinstance(answer, str):
            break
        status = editor.status()
        # A Play that timed out may still have been taken: then it builds, loads or plays.
        if TIMED_OUT in answer and status and any(status.get(k) for k in ("playing", "build_pending", "load_pending")):
            break
        if TIMED_OUT not in answer and "Wait for build/load/import" not in answer:
            editor.fail(f"Play failed: {answer}")
        progress.check(status)
        time.sleep(POLL_SECONDS)
    started = wait_for(editor, "Play to start (0.5 s of game time)",
                       lambda s: s.get("playing") and s.get("simulation_time", 0) > 0.5)
    editor.step = "The walk"
    walk = editor.tool("zerel_game_input", {"keys": ["W"], "duration_ms": WALK_MS})
    if isinstance(walk, str):
        editor.fail(f"The walk was refused: {walk}")
    walked_at = started["simulation_time"] + WALK_MS / 1000 + 0.5
    wait_for(editor, "the walk's game time to pass", lambda s: s.get("simulation_time", 0) >= walked_at)
    picture, size = editor.capture("The playing")
    write_png(output, picture, f"The sample played headless after a walk forward, {size[0]}×{size[1]}")
    editor.step = "Stop"
    stopped = editor.tool("zerel_play_control", {"action": "stop"})
    if isinstance(stopped, str) or stopped["structuredContent"].get("playing"):
        editor.fail(f"Stop failed: {stopped}")


def start(editor_program, project, options, window):
    size = ["--size", f"{window[0]}x{window[1]}"] if window else []
    editor = Editor([editor_program, "--headless", "--mcp-stdio", "--project", project, *size, *options])
    editor.call("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "zerel-make-run", "version": "1"}})
    editor.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    return editor


def parse_size(text):
    width, _, height = text.partition("x")
    if not (width.isdigit() and height.isdigit()):
        sys.exit(f"not a size: {text}\n{__doc__}")
    return int(width), int(height)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    editor_program, project, output = sys.argv[1:4]
    options = sys.argv[4:]
    named = {"--viewport": None, "--window": None, "--path-traced": None, "--play": None}
    while options[:1] and options[0] in named:
        if len(options) < 2:
            sys.exit(__doc__)
        named[options[0]], options = options[1], options[2:]
    viewport = parse_size(named["--viewport"]) if named["--viewport"] else None
    window = (viewport[0] + PANEL_MARGINS[0], viewport[1] + PANEL_MARGINS[1]) if viewport else None
    # The panels' sizes are the editor's own: when the first guess is off, once more with the
    # margins the first capture measured.
    for attempt in range(2):
        editor = start(editor_program, project, options, window)
        editor.frame_everything()
        picture, size = editor.capture("The viewport")
        if not viewport or tuple(size) == viewport or attempt == 1:
            break
        editor.finish(30)
        window = (window[0] + viewport[0] - size[0], window[1] + viewport[1] - size[1])
    if viewport and tuple(size) != viewport:
        editor.fail(f"The viewport is {size[0]}×{size[1]}, not the {viewport[0]}×{viewport[1]} asked")
    write_png(output, picture, f"The start scene, every entity in view, as the editor draws it, {size[0]}×{size[1]}")
    if named["--window"]:
        picture, size = editor.capture("The editor's window", {"scope": "window", "settle_frames": 2})
        write_png(named["--window"], picture, f"The whole editor, its panels around that view, {size[0]}×{size[1]}")
    if named["--path-traced"]:
        editor.step = "Switching to path tracing"
        # Half the viewport's pixels are traced (the picture keeps its size): a CPU renderer is slow.
        editor.checked("zerel_render_set", {"mode": "PathTrace", "render_scale": TRACED_SCALE})
        # The worker takes the mode over with a later frame; the samples then accumulate frame by frame.
        wait_for(editor, f"{TRACED_SAMPLES} path-traced samples",
                 lambda s: s.get("render", {}).get("mode") == "PathTrace"
                 and s.get("accumulated_samples", 0) >= TRACED_SAMPLES)
        picture, size = editor.capture("The path-traced", {"min_samples": TRACED_SAMPLES})
        write_png(named["--path-traced"], picture,
                  f"The same view path traced, {TRACED_SAMPLES} samples a pixel (shadows, textures, bounced light),"
                  f" {size[0]}×{size[1]}")
        editor.step = "Switching back to raster"
        editor.checked("zerel_render_set", {"mode": "Raster", "render_scale": 1.0})
    if named["--play"]:
        play(editor, named["--play"])
    editor.finish(30)


if __name__ == "__main__":
    main()
