#!/usr/bin/env python3
"""Runs the headless editor on a project, captures its viewport over MCP (standard input and
output, one JSON message a line) and writes the picture as a PNG file, whose path it prints.
Usage: capture-viewport.py <zerel_editor> <project> <output.png> [editor options, e.g. --size WxH]"""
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


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    editor, project, output = sys.argv[1:4]
    args = [editor, "--headless", "--mcp-stdio", "--project", project, *sys.argv[4:]]
    child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()

    def read_lines():
        for line in child.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read_lines, daemon=True).start()
    deadline = time.monotonic() + WAIT_SECONDS

    def finish(grace):
        # The editor ends with its standard input (and removes its session file); a stuck one is killed.
        try:
            child.stdin.close()
            child.wait(timeout=grace)
        except (OSError, subprocess.TimeoutExpired):
            child.kill()
            child.wait()

    def fail(text):
        finish(5)
        sys.exit(text)

    def send(message):
        child.stdin.write(json.dumps(message) + "\n")
        child.stdin.flush()

    def call(ident, method, params):
        send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            try:
                line = lines.get(timeout=max(deadline - time.monotonic(), 0.001))
            except queue.Empty:
                fail(f"{method}: no answer from the editor within {WAIT_SECONDS} s")
            if line is None:
                fail(f"{method}: the editor ended without an answer")
            message = json.loads(line)
            if message.get("id") == ident:
                if "error" in message:
                    fail(f"{method}: {message['error'].get('message')}")
                return message["result"]

    call(1, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                           "clientInfo": {"name": "zerel-make-run", "version": "1"}})
    send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    result = call(2, "tools/call", {"name": "zerel_viewport_capture", "arguments": {"settle_frames": 2}})
    images = [item for item in result.get("content", []) if item.get("type") == "image"]
    if result.get("isError") or not images:
        texts = " ".join(item.get("text", "") for item in result.get("content", []))
        fail(f"viewport capture failed: {texts}")
    finish(30)
    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    # Written beside the target and renamed, so a reader never sees half a file.
    with tempfile.NamedTemporaryFile(dir=folder, delete=False, suffix=".tmp") as temp:
        temp.write(base64.b64decode(images[0]["data"]))
    os.replace(temp.name, output)
    print(os.path.abspath(output))


if __name__ == "__main__":
    main()
