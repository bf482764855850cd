#!/usr/bin/env python3
"""The first traced sample of later starts, after earlier sessions that ran in Path trace, from outside.

Makes a project and one empty cache folder, then runs the headless editor on it: --earlier N sessions
that switch to Path trace at their first frame and go on tracing for --hold seconds before their
standard input closes, then --later N sessions that switch at their first frame (or --after seconds
later) and end at their first traced sample. The editor and --busy N busy loops run on the script's
CPU mask. Prints one JSON line per session: the seconds from its start to its first frame and from the
switch to its first traced sample, and the marks of the driver's compiles the cache holds then.

By default the editor stays in the script's session, so that the loops and the editor share one
scheduling group, as programs started from one terminal do; with --own-group the editor starts a
session of its own, and with the kernel's autogroups on it then gets its group's half of the processor
whatever the loops do (the lowered and idle-class threads run whenever the editor's others wait).

--work keeps the project and caches in a folder of one's choosing between runs (later sessions are
numbered on), so that builds can be compared on the same caches; --threads adds the CPU seconds each
of the editor's threads spent from the switch to the first sample (threads that ended meanwhile keep
their last reading); --prefix runs the editor under another command, such as `perf record --`.

Usage: later_starts.py BUILD_DIR [--earlier N] [--hold SECONDS] [--later N] [--after SECONDS]
                       [--busy N] [--size WxH] [--own-group] [--env NAME=VALUE]... [--threads]
                       [--work DIR] [--prefix COMMAND]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_picture_gaps import Editor, busy_loops, end_run  # noqa: E402


def cpu_seconds(path):
    """The name and CPU seconds (user and system) of a /proc stat file; None once it is gone."""
    try:
        with open(path) as stat:
            text = stat.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return text[text.index("(") + 1:text.rindex(")")], (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class ThreadTimes:
    """The CPU seconds of a process's threads, sampled as often as `sample` is called, so that threads
    which end between samples keep their last figure; the process's own total counts every thread."""

    def __init__(self, pid):
        self.pid = pid
        self.threads = {}
        self.sample()
        self.start = dict(self.threads)
        self.total_start = cpu_seconds(f"/proc/{pid}/stat")[1]

    def sample(self):
        for task in os.listdir(f"/proc/{self.pid}/task"):
            found = cpu_seconds(f"/proc/{self.pid}/task/{task}/stat")
            if found:
                self.threads[task] = found

    def spent(self):
        self.sample()
        by_name = {}
        for task, (name, seconds) in self.threads.items():
            by_name[name] = by_name.get(name, 0.0) + seconds - self.start.get(task, (name, 0.0))[1]
        total = cpu_seconds(f"/proc/{self.pid}/stat")[1] - self.total_start
        return round(total, 2), {name: round(value, 2) for name, value in sorted(by_name.items()) if value >= 0.05}


def session(args, work, number, hold_s):
    run = os.path.join(work, f"run-{number}")
    os.makedirs(run)
    env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(work, f"config-{number}"),
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    env.pop("MESA_SHADER_CACHE_DIR", None)
    env.update(item.split("=", 1) for item in args.env)
    command = args.prefix.split() + [os.path.join(args.build, "editor", "zerel_editor"), "--project", os.path.join(work, "project"),
               "--headless", "--mcp-stdio", "--size", args.size]
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=args.own_group)
    answer = {"session": number, "earlier": hold_s is not None}
    try:
        spawned = time.monotonic()
        editor = Editor(run)
        while editor.status().get("rendered_frames", 0) == 0:
            time.sleep(0.1)
        answer["first_frame_s"] = round(time.monotonic() - spawned, 2)
        if hold_s is None:
            time.sleep(args.after)
        switched = time.monotonic()
        times = ThreadTimes(process.pid) if args.threads else None
        editor.call("zerel_render_set", {"mode": "PathTrace"})
        while editor.status().get("accumulated_samples", 0) == 0:
            if times:
                times.sample()
            time.sleep(0.05 if times else 0.1)
        answer["first_sample_s"] = round(time.monotonic() - switched, 2)
        if times:
            answer["cpu_after_switch_s"], answer["threads_after_switch_s"] = times.spent()
        if hold_s is not None:
            time.sleep(max(0.0, hold_s - (time.monotonic() - switched)))
    finally:
        process.stdin.close()
        process.wait(timeout=120)
    spirv = os.path.join(work, "cache", "zerel", "pipelines", "spirv")
    marks = [name for name in os.listdir(spirv) if name.endswith(".warm")] if os.path.isdir(spirv) else []
    answer["optimised_marks"] = sum(not name.startswith("driver-quick-") for name in marks)
    answer["quick_marks"] = sum(name.startswith("driver-quick-") for name in marks)
    return answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the build folder holding editor/zerel_editor and cli/zerel_cli")
    parser.add_argument("--earlier", type=int, default=1, help="sessions that trace before the later ones")
    parser.add_argument("--hold", type=float, default=40, help="seconds each earlier session goes on tracing")
    parser.add_argument("--later", type=int, default=3, help="later sessions, each measured")
    parser.add_argument("--after", type=float, default=0, help="seconds after the first frame a later session switches")
    parser.add_argument("--busy", type=int, default=6, help="busy loops on the script's CPUs")
    parser.add_argument("--size", default="1280x720", help="the viewport, WxH")
    parser.add_argument("--own-group", action="store_true", help="the editor in a session (scheduling group) of its own")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the editor")
    parser.add_argument("--prefix", default="", help="a command the editor runs under, e.g. perf record")
    parser.add_argument("--work", help="a folder kept between runs: its project and caches serve the next run")
    parser.add_argument("--threads", action="store_true", help="the CPU seconds each thread spent from the switch")
    args = parser.parse_args()
    if args.threads and args.prefix:
        parser.error("--threads reads the editor's own process, which --prefix puts under another")
    work = args.work or tempfile.mkdtemp(prefix="zerel-later-starts-")
    if not os.path.isdir(os.path.join(work, "project")):
        subprocess.run([os.path.join(args.build, "cli", "zerel_cli"), "init", os.path.join(work, "project")],
                       check=True, capture_output=True)
    first = 0
    while os.path.exists(os.path.join(work, f"run-{first}")):
        first += 1
    loops = busy_loops(args.busy)
    try:
        for number in range(first, first + args.earlier + args.later):
            earlier = number - first < args.earlier
            print(json.dumps(session(args, work, number, args.hold if earlier else None)), flush=True)
    finally:
        end_run(loops, None, None if args.work else work)


if __name__ == "__main__":
    main()
