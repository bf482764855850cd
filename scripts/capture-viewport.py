#!/usr/bin/env python3
"""Runs the headless editor on a project, frames its edit camera on every entity and captures its
viewport over MCP (standard input and output, one JSON message a line) as a PNG file; with
--path-traced it captures the same view path traced with a fixed sample count as a second file.
With --play it then plays the project for a few seconds: Play (which builds its gameplay), a walk
forward, a capture while playing, kept as another PNG file, then Stop. Each file is printed as a
line saying what it shows and a line with its path.
Usage: capture-viewport.py <zerel_editor> <project> <output.png> [--viewport WxH]
                           [--path-traced <traced.png>] [--play <playing.png>] [editor options]"""
import base64
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

WAIT_SECONDS = 150  # start-up, the scene's upload and the settle frames on a CPU renderer
PLAY_WAIT_SECONDS = 300  # the gameplay build, its loading and a few seconds of game time on a loaded machine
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
        self.deadline = time.monotonic() + WAIT_SECONDS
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
        while True:
            try:
                line = self.lines.get(timeout=max(self.deadline - time.monotonic(), 0.001))
            except queue.Empty:
                self.fail(f"{method}: no answer from the editor in time")
            if line is None:
                self.fail(f"{method}: the editor ended without an answer")
            message = json.loads(line)
            if message.get("id") == ident:
                if "error" in message:
                    self.fail(f"{method}: {message['error'].get('message')}")
                return message["result"]

    def tool(self, name, arguments):
        """The tool's result: its structured answer, or its error text as a string."""
        result = self.call("tools/call", {"name": name, "arguments": arguments})
        if result.get("isError"):
            return " ".join(item.get("text", "") for item in result.get("content", []))
        return result

    def status(self):
        return self.tool("zerel_get_status", {})["structuredContent"]

    def capture(self, what, arguments=None):
        """The PNG bytes and the size of the viewport's capture."""
        result = self.tool("zerel_viewport_capture", arguments or {"settle_frames": 2})
        images = [] if isinstance(result, str) else [i for i in result["content"] if i.get("type") == "image"]
        if not images:
            self.fail(f"{what} capture failed: {result}")
        answer = result.get("structuredContent", {})
        return base64.b64decode(images[0]["data"]), (answer.get("width"), answer.get("height"))

    def checked(self, name, arguments):
        answer = self.tool(name, arguments)
        if isinstance(answer, str):
            self.fail(f"{name}: {answer}")
        return answer.get("structuredContent", {})

    def frame_everything(self):
        """Points the edit camera at every entity, leaving nothing selected (a selection is outlined)."""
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


def wait_for(editor, what, done):
    """Polls the status until `done` holds for it; fails naming `what` and the last status."""
    while True:
        status = editor.status()
        if done(status):
            return status
        if time.monotonic() > editor.deadline:
            editor.fail(f"{what} did not happen in time; the editor's status: {json.dumps(status)}")
        time.sleep(0.1)


def play(editor, output):
    editor.deadline = time.monotonic() + PLAY_WAIT_SECONDS
    # Play builds the gameplay and starts once it has loaded; while an earlier build or load still
    # runs it is refused, and asked again.
    while True:
        answer = editor.tool("zerel_play_control", {"action": "play"})
        if not isinstance(answer, str):
            break
        if "Wait for build/load/import" not in answer or time.monotonic() > editor.deadline:
            editor.fail(f"Play failed: {answer}")
        time.sleep(0.2)
    started = wait_for(editor, "Play", lambda s: s.get("playing") and s.get("simulation_time", 0) > 0.5)
    walk = editor.tool("zerel_game_input", {"keys": ["W"], "duration_ms": WALK_MS})
    if isinstance(walk, str):
        editor.fail(f"The walk was refused: {walk}")
    walked_at = started["simulation_time"] + WALK_MS / 1000 + 0.5
    wait_for(editor, "The walk", lambda s: s.get("simulation_time", 0) >= walked_at)
    picture, size = editor.capture("The playing")
    write_png(output, picture, f"The sample played headless after a walk forward, {size[0]}×{size[1]}")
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
    named = {"--viewport": None, "--path-traced": None, "--play": None}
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
    if named["--path-traced"]:
        editor.deadline = time.monotonic() + PLAY_WAIT_SECONDS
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
        editor.checked("zerel_render_set", {"mode": "Raster", "render_scale": 1.0})
    if named["--play"]:
        play(editor, named["--play"])
    editor.finish(30)


if __name__ == "__main__":
    main()
