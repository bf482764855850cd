#!/usr/bin/env python3
"""The editor's window as a person sees it while it switches to Path trace, measured from outside.

Starts the window under a virtual display of its own on `make run`'s sample project, asks
`render.set PathTrace`, then moves the pointer between two buttons of the top bar (the hovered one
lights) and, after each move, reads that part of the screen back every 20 ms until it shows the move:
the move's response time. The next move follows 100 ms after the last at the soonest. Prints, as one
JSON line: the seconds from the switch to the first traced sample, the longest responses (before and
after that sample), the longest times the buttons' picture stood still, how often the screen was read,
the status calls' round trips and the editor's resident memory at the end. With --cache the cache
folder is kept, so a second run measures a second start; --busy N runs N busy loops on the editor's cores.

The editor, its display and the loops run on the script's CPU mask; with --observer-cpus the script
itself (the pointer, the reads and the status calls) moves to those CPUs, so that the observer takes
nothing from the editor but the display's few reads. --whole reads the whole screen, every 100 ms, and
adds how long the whole picture stood still from the same reads (the status bar's frame time changes
at every paint, so it stands still only where the window paints nothing at all).

Usage: window_picture_gaps.py BUILD_DIR [--busy N] [--after SECONDS] [--cache DIR] [--shots DIR]
                              [--observer-cpus LIST] [--whole] [--env NAME=VALUE]...
"""

import argparse
import ctypes
import hashlib
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODEL = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"
WIDTH, HEIGHT = 1600, 1000


class Screen:
    """Reads the virtual display's root window and moves its pointer, through Xlib and XTest."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def pixels(self, box=(0, 0, WIDTH, HEIGHT)):
        """The BGRX bytes of the screen's rectangle `box` (x, y, width, height), rows packed."""
        x, y, width, height = box
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            return b""
        # XImage: width, height, xoffset, format (ints), the data pointer, then byte_order,
        # bitmap_unit, bitmap_bit_order, bitmap_pad, depth and bytes_per_line (ints).
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        row = ctypes.cast(image + 16 + 8 + 4 * 5, ctypes.POINTER(ctypes.c_int))[0]
        raw = ctypes.string_at(data, row * height)
        if row != width * 4:
            raw = b"".join(raw[r * row:r * row + width * 4] for r in range(height))
        # XDestroyImage is a macro over the image's own destroy function (after its data fields).
        destroy = ctypes.cast(image + 16 + 8 + 4 * 10 + 8 * 3 + 8,
                              ctypes.POINTER(ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)))
        try:
            destroy[0](image)
        except Exception:
            pass
        return raw


def crop(bgrx, box):
    """The rectangle `box` of a whole screen's BGRX bytes."""
    x, y, width, height = box
    return b"".join(bgrx[(y + r) * WIDTH * 4 + x * 4:(y + r) * WIDTH * 4 + (x + width) * 4] for r in range(height))


def write_png(path, bgrx, width=WIDTH, height=HEIGHT):
    out = bytearray()
    for y in range(height):
        line = bgrx[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        out += b"\0" + rgb

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(out), 1)) + chunk(b"IEND", b""))


class Editor:
    def __init__(self, session_folder, process=None):
        for _ in range(2400):
            if process is not None and process.poll() is not None:
                raise RuntimeError(f"the editor ended ({process.returncode}) before it wrote its session file")
            for name in os.listdir(session_folder):
                if name.startswith("zerel-mcp-") and name.endswith(".json"):
                    try:
                        with open(os.path.join(session_folder, name)) as f:
                            d = json.load(f)
                        self.port, self.token, self.pid = d["port"], d["token"], d["pid"]
                        return
                    except (ValueError, KeyError):
                        pass
            time.sleep(0.05)
        raise RuntimeError("the editor wrote no session file")

    def call(self, tool, arguments=None, timeout=60):
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall((json.dumps({"token": self.token, "name": tool, "arguments": arguments or {}}) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                part = s.recv(1 << 20)
                if not part:
                    break
                data += part
        return json.loads(data)

    def status(self):
        return self.call("zerel_get_status").get("value", {})


def on_cpus(cpus):
    """What a child runs before its program to take the CPUs `cpus` (None: the caller's own)."""
    return (lambda: os.sched_setaffinity(0, cpus)) if cpus else None


def displays_in_use():
    """The numbers of X displays with a lock file or a socket (a server whose lock file is gone, or
    lives in another /tmp, still listens on its abstract socket: Xvfb's own search would take its
    number and clients would reach that other server)."""
    used = set()
    for name in os.listdir("/tmp"):
        if name.startswith(".X") and name.endswith("-lock") and name[2:-5].isdigit():
            used.add(int(name[2:-5]))
    try:
        with open("/proc/net/unix") as f:
            for line in f:
                where = line.split()[-1] if line.split() else ""
                if "/tmp/.X11-unix/X" in where and where.rsplit("X", 1)[1].isdigit():
                    used.add(int(where.rsplit("X", 1)[1]))
    except OSError:
        pass
    return used


def virtual_display(cpus=None):
    """A virtual display of the screen's size on a number no other server uses: its process and its name."""
    number = 20
    while True:
        while number in displays_in_use():
            number += 1
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_fd), "-nolisten", "tcp",
                                 "-screen", "0", f"{WIDTH}x{HEIGHT}x24"], pass_fds=[write_fd],
                                stderr=subprocess.DEVNULL, preexec_fn=on_cpus(cpus))
        os.close(write_fd)
        ready = os.read(read_fd, 32).decode().strip()
        os.close(read_fd)
        if ready and xvfb.poll() is None:
            return xvfb, ":" + ready
        # Taken meanwhile by a server started beside this one: the next number.
        xvfb.wait()
        number += 1


def busy_loops(count, cpus=None):
    # `yes` itself, not a shell around it: ending the shell would leave the loop running.
    return [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL, preexec_fn=on_cpus(cpus)) for _ in range(count)]


def end_run(loops, xvfb, work):
    """Ends a run's busy loops and virtual display (either may be absent) and removes its folder."""
    for loop in loops:
        loop.terminate()
        loop.wait()
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
    if work:
        shutil.rmtree(work, ignore_errors=True)


# The Project and Scene buttons of the top bar, where the pointer goes in turn (the hovered one lights),
# and the part of the screen around both that is read.
POINTS = [(218, 60), (276, 60)]
BUTTONS = (180, 44, 140, 32)


class StillPictures:
    """The times one picture stood still, from the digests of consecutive reads."""

    def __init__(self, began):
        self.last_change = began
        self.last_digest = None
        self.gaps = []  # (seconds the picture stood still, when it ended)
        self.unchanged = 0
        self.unchanged_runs = []

    def look(self, digest, taken, began):
        """Takes one read; whether it changed the longest still picture so far."""
        self.unchanged = self.unchanged + 1 if digest == self.last_digest else 0
        self.unchanged_runs.append(self.unchanged)
        if digest == self.last_digest:
            return False
        gap = taken - self.last_change
        longest = gap > max((g for g, _ in self.gaps), default=0)
        self.gaps.append((gap, taken - began))
        self.last_change = taken
        self.last_digest = digest
        return longest

    def figures(self, ended, began, sample_at):
        gaps = self.gaps + [(ended - self.last_change, ended - began)]
        before = [g for g, at in gaps if sample_at is None or at <= sample_at]
        after = [g for g, at in gaps if sample_at is not None and at > sample_at]
        return {
            "longest_gap_before_ms": round(max(before, default=0) * 1000),
            "longest_gap_after_ms": round(max(after, default=0) * 1000),
            "gaps_over_250ms": sum(1 for g, _ in gaps if g > 0.25),
            "longest_gaps": sorted(((round(g * 1000), round(at, 1)) for g, at in gaps), reverse=True)[:8],
            "most_unchanged_samples_in_a_row": max(self.unchanged_runs, default=0),
        }


def resident_mb(pid):
    """The process's resident memory in MB (VmRSS), None where it cannot be read."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return round(int(line.split()[1]) / 1024)
    except OSError:
        pass
    return None


def digest_of(raw):
    return hashlib.blake2b(raw, digest_size=16).digest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--after", type=float, default=300.0, help="seconds measured after the first sample")
    parser.add_argument("--cache", help="cache folder (XDG_CACHE_HOME), kept for a second start")
    parser.add_argument("--shots", help="folder for pictures of the longest gaps")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the editor")
    parser.add_argument("--limit", type=float, default=1200.0, help="seconds to wait for the first sample")
    parser.add_argument("--observer-cpus", help="CPUs for this script (e.g. 14), away from the editor's")
    parser.add_argument("--whole", action="store_true", help="read the whole screen, not only the buttons")
    args = parser.parse_args()

    # The editor, its display and the loops keep the CPUs the script was started on.
    editor_cpus = os.sched_getaffinity(0)
    if args.observer_cpus:
        os.sched_setaffinity(0, {int(c) for part in args.observer_cpus.split(",")
                                 for c in (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))})
    work = tempfile.mkdtemp(prefix="zerel-gaps-")
    cache = args.cache or os.path.join(work, "cache")
    os.makedirs(cache, exist_ok=True)
    cli = os.path.join(args.build, "cli", "zerel_cli")
    project = os.path.join(work, "project")
    subprocess.run([cli, "init", project], check=True, capture_output=True)
    with open(os.path.join(project, "zerel-project.json")) as f:
        start_scene = json.load(f)["start_scene"]
    subprocess.run([cli, "import", project, MODEL], check=True, capture_output=True)
    subprocess.run(["python3", os.path.join(SOURCE, "scripts", "place-imported-model.py"),
                    os.path.join(project, start_scene), "Assets/2CylinderEngine-", "4"], check=True)
    subprocess.run([cli, "lods", project], check=True, capture_output=True)

    xvfb, display = virtual_display(editor_cpus)
    run = os.path.join(work, "run")
    os.makedirs(run)
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=cache)
    env.pop("MESA_SHADER_CACHE_DIR", None)
    env.update(item.split("=", 1) for item in args.env)
    env.pop("XAUTHORITY", None)
    log = open(os.path.join(work, "editor.log"), "w")
    editor_process = subprocess.Popen([os.path.join(args.build, "editor", "zerel_editor"), "--project", project],
                                      env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                                      preexec_fn=on_cpus(editor_cpus))
    loops = []
    result = {}
    try:
        editor = Editor(run)
        screen = Screen(display)
        while editor.status().get("rendered_frames", 0) == 0:
            time.sleep(0.2)
        time.sleep(2)
        loops = busy_loops(args.busy, editor_cpus)
        time.sleep(1)

        status_ms = []
        first_sample = [None]
        samples = [0]
        stop = threading.Event()

        def poll_status():
            while not stop.is_set():
                began = time.monotonic()
                value = editor.status()
                status_ms.append((time.monotonic() - switched, (time.monotonic() - began) * 1000))
                samples[0] = value.get("accumulated_samples", samples[0])
                if first_sample[0] is None and value.get("accumulated_samples", 0) > 0:
                    first_sample[0] = time.monotonic() - switched
                stop.wait(0.25)

        switched = time.monotonic()
        editor.call("zerel_render_set", {"mode": "PathTrace"})
        poller = threading.Thread(target=poll_status, daemon=True)
        poller.start()
        buttons = StillPictures(switched)
        whole = StillPictures(switched) if args.whole else None
        # Each move of the pointer waits for the buttons' picture to change: its response time. The
        # next move comes 100 ms after it at the soonest; meanwhile the screen is read every 20 ms
        # (100 ms when the whole screen is read), as far as the machine lets this script.
        step = 0.1 if args.whole else 0.02
        responses = []  # (seconds from a move to the picture showing it, when the move came)
        last_sample = switched
        intervals = []
        tick = 0

        def read():
            nonlocal last_sample
            raw = screen.pixels() if args.whole else screen.pixels(BUTTONS)
            taken = time.monotonic()
            intervals.append(taken - last_sample)
            last_sample = taken
            part = crop(raw, BUTTONS) if args.whole else raw
            if buttons.look(digest_of(part), taken, switched) and args.shots:
                os.makedirs(args.shots, exist_ok=True)
                write_png(os.path.join(args.shots, "after-longest-gap.png"), part, BUTTONS[2], BUTTONS[3])
            if whole and whole.look(digest_of(raw), taken, switched) and args.shots:
                write_png(os.path.join(args.shots, "after-longest-gap-whole.png"), raw)

        def over():
            now = time.monotonic()
            if first_sample[0] is None:
                return now - switched > args.limit
            return now - switched > first_sample[0] + args.after

        read()
        while not over():
            before = buttons.last_digest
            screen.move(*POINTS[tick % 2])
            moved = time.monotonic()
            tick += 1
            while True:
                time.sleep(step)
                read()
                if buttons.last_digest != before:
                    responses.append((last_sample - moved, moved - switched))
                    break
                if over():
                    responses.append((time.monotonic() - moved, moved - switched))
                    break
            time.sleep(max(0.0, moved + 0.1 - time.monotonic()))
        stop.set()
        poller.join()
        ended = time.monotonic()
        sample_at = first_sample[0]
        result = {
            "busy": args.busy,
            "observer_cpus": sorted(os.sched_getaffinity(0)),
            "editor_cpus": sorted(editor_cpus),
            "first_sample_s": round(sample_at, 1) if sample_at is not None else None,
            "samples_at_end": samples[0],
            "moves": len(responses),
            "longest_response_before_ms": round(max((r for r, at in responses
                                                     if sample_at is None or at <= sample_at), default=0) * 1000),
            "longest_response_after_ms": round(max((r for r, at in responses
                                                    if sample_at is not None and at > sample_at), default=0) * 1000),
            "responses_over_250ms": sum(1 for r, _ in responses if r > 0.25),
            "longest_responses": sorted(((round(r * 1000), round(at, 1)) for r, at in responses), reverse=True)[:8],
            "median_response_ms": round(sorted(r for r, _ in responses)[len(responses) // 2] * 1000) if responses else 0,
            "buttons_still": buttons.figures(ended, switched, sample_at),
            "longest_sample_interval_ms": round(max(intervals, default=0) * 1000),
            "median_sample_interval_ms": round(sorted(intervals)[len(intervals) // 2] * 1000) if intervals else 0,
            "status_calls": len(status_ms),
            "status_over_250ms": sum(1 for _, ms in status_ms if ms > 250),
            "status_max_ms": round(max((ms for _, ms in status_ms), default=0)),
            "status_median_ms": round(sorted(ms for _, ms in status_ms)[len(status_ms) // 2]) if status_ms else 0,
        }
        result["editor_rss_mb_at_end"] = resident_mb(editor_process.pid)
        if whole:
            result["whole_screen"] = whole.figures(ended, switched, sample_at)
        if args.shots:
            write_png(os.path.join(args.shots, "last.png"), screen.pixels())
    finally:
        try:
            os.killpg(editor_process.pid, 15)
        except ProcessLookupError:
            pass
        try:
            editor_process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(editor_process.pid, 9)
        log.close()
        end_run(loops, xvfb, None if args.cache else work)
    print(json.dumps(result))


if __name__ == "__main__":
    # A stop by SIGTERM still ends the editor, the display and the loops (the finally above).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
