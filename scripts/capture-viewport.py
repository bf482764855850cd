#!/usr/bin/env python3
"""Runs the headless editor on a project, captures its viewport over MCP (standard input and
output, one JSON message a line) and writes the picture as a PNG file, whose path it prints.
With --play it then plays the project for a few seconds: Play (which builds its gameplay), a walk
forward, a capture while playing, kept as the second PNG file and printed too, then Stop.
Usage: capture-viewport.py <zerel_editor> <project> <output.png> [--play <playing.png>]
                           [editor options, e.g. --size WxH]"""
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

    def capture(self, what):
        result = self.tool("zerel_viewport_capture", {"settle_frames": 2})
        images = [] if isinstance(result, str) else [i for i in result["content"] if i.get("type") == "image"]
        if not images:
            self.fail(f"{what} capture failed: {result}")
        return base64.b64decode(images[0]["data"])


def write_png(output, data):
    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    # Written beside the target and renamed, so a reader never sees half a file.
    with tempfile.NamedTemporaryFile(dir=folder, delete=False, suffix=".tmp") as temp:
        temp.write(data)
    os.replace(temp.name, output)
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
    write_png(output, editor.capture("The playing"))
    stopped = editor.tool("zerel_play_control", {"action": "stop"})
    if isinstance(stopped, str) or stopped["structuredContent"].get("playing"):
        editor.fail(f"Stop failed: {stopped}")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    editor_program, project, output = sys.argv[1:4]
    options = sys.argv[4:]
    playing_output = None
    if options[:1] == ["--play"]:
        if len(options) < 2:
            sys.exit(__doc__)
        playing_output, options = options[1], options[2:]
    editor = Editor([editor_program, "--headless", "--mcp-stdio", "--project", project, *options])
    editor.call("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "zerel-make-run", "version": "1"}})
    editor.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    write_png(output, editor.capture("The viewport"))
    if playing_output:
        play(editor, playing_output)
    editor.finish(30)


if __name__ == "__main__":
    main()
