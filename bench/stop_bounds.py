#!/usr/bin/env python3
"""Every way to stop the editor, while the path tracer compiles and while traced frames run, from outside.

Each round starts an editor (headless, and with --window the window under a virtual display of its own)
on a copy of one template project, asks `render.set PathTrace` and waits for the state: "compile" (nothing kept in
the caches, Mesa's shader cache off, ZEREL_COMPILE_DELAY_MS holding every compile) until the Console says
the path tracer compiles; "llvm" (the same without the hook) two seconds after that, while the
compile runs (beside six busy loops still in the optimiser of the words, on zerel-prewarm, not yet in
the driver); "traced" (one cache folder for all rounds, so only the first compiles cold;
traced frames submitted whole, ZEREL_TRACE_BAND_DELAY_MS holding each one's trace) until a first sample;
"capturing" (the same, with a capture asked a second before the stop); "sampled" (nothing kept, real
traced frames in bands, nothing held) a second after the first sample, while the compile threads the
switch started still run at their lowered priority. Then it
saves an edit and stops the editor one way: a closed standard input (headless), `editor.close`, SIGTERM,
SIGINT. A stop counts only when it came in its state: with no traced sample yet while the path tracer
compiles (read just before the stop); with the first one still the only one a second after it, so the
next frame's trace is held (read before the edit, which drops that frame for a held one of the edited
scene); with at least one sample when nothing holds the frames. A stop ends in 2.5 s or fails. Prints one JSON
line per stop (how long to the end, the status, whether the session file, the final profile document
and the saved scene are as they should be, the samples when the stop came, the seconds each step took)
and a table of n ok and the slowest stop per kind and state. A virtual display that ended is started
again before the next round.

Usage: stop_bounds.py BUILD_DIR [--rounds N] [--busy N] [--window] [--states compile,llvm,traced,capturing,sampled]
                      [--stops stdin,editor.close,SIGTERM,SIGINT] [--render JSON] [--logs DIR]
                      [--env NAME=VALUE]...
       stop_bounds.py --merge OUTPUT...   (one table of the stops printed by runs side by side)
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_picture_gaps import Editor, busy_loops, end_run, virtual_display  # noqa: E402

BOUND_S = 2.5
COMPILING = "Path tracer: compiling its pipelines"
STATE_ENV = {
    "compile": {"MESA_SHADER_CACHE_DISABLE": "true", "ZEREL_COMPILE_DELAY_MS": "60000"},
    # The driver's own compile, minutes long on empty caches: the stop comes while LLVM runs.
    "llvm": {"MESA_SHADER_CACHE_DISABLE": "true"},
    "traced": {"ZEREL_TRACE_BANDS": "0", "ZEREL_TRACE_BAND_DELAY_MS": "15000"},
}
# The same traced frames with a capture in flight when the stop comes: its screenshot waits behind them.
STATE_ENV["capturing"] = STATE_ENV["traced"]
# Real traced frames, in bands and unheld, on empty caches: the stop comes a second after the first
# sample, while the lowered threads started for the switch (the warm-ups, the optimiser) still run.
STATE_ENV["sampled"] = {}
KEPT_CACHE = ("traced", "capturing")
# The samples the view holds in its state: none while compiling, the first one while the next frame's
# trace is held.
SAMPLES_IN_STATE = {"compile": 0, "llvm": 0, "traced": 1, "capturing": 1, "sampled": None}


def wait_for_state(editor, state, limit_s=900):
    began = time.monotonic()
    while time.monotonic() - began < limit_s:
        if state in ("compile", "llvm"):
            logs = editor.call("zerel_logs_get", {"limit": 300}).get("value", {}).get("logs", [])
            if any(entry.get("message", "").startswith(COMPILING) for entry in logs):
                if state == "llvm":
                    time.sleep(2)
                return True
        elif editor.status().get("accumulated_samples", 0) >= 1:
            return True
        time.sleep(0.25)
    return False


def stop_once(args, work, display, number, state, stop, shared_cache, template):
    name = f"{number}-{state}-{stop.replace('.', '-')}-{'window' if display else 'headless'}"
    project = os.path.join(work, name)
    # A copy of one made project: `init` writes its textures anew each time, seconds under load.
    shutil.copytree(template, project)
    run = os.path.join(work, f"run-{name}")
    os.makedirs(run)
    profile = os.path.join(work, f"{name}-profile.json")
    cache = shared_cache if state in KEPT_CACHE else os.path.join(work, f"cache-{name}")
    env = dict(os.environ, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(work, f"config-{name}"),
               XDG_CACHE_HOME=cache, **STATE_ENV[state])
    env.pop("MESA_SHADER_CACHE_DIR", None)
    env.update(item.split("=", 1) for item in args.env)
    command = [os.path.join(args.build, "editor", "zerel_editor"), "--project", project,
               "--profile-output", profile]
    if display:
        env["DISPLAY"] = display
        env.pop("XAUTHORITY", None)
    else:
        command += ["--headless", "--mcp-stdio", "--size", "1000x680"]
    log = open(os.path.join(args.logs, name + ".log"), "w") if args.logs else subprocess.DEVNULL
    process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=log, start_new_session=True)
    answer = {"round": number, "state": state, "stop": stop, "where": "window" if display else "headless"}
    spawned = time.monotonic()
    try:
        editor = Editor(run)
        while editor.status().get("rendered_frames", 0) == 0:
            time.sleep(0.2)
        answer["first_frame_s"] = round(time.monotonic() - spawned, 2)
        editor.call("zerel_render_set", {"mode": "PathTrace", "render_scale": 0.5, **json.loads(args.render)})
        if not wait_for_state(editor, state):
            answer["error"] = f"never reached {state}"
            return answer
        answer["state_s"] = round(time.monotonic() - spawned, 2)
        traced = SAMPLES_IN_STATE[state] != 0
        if traced:
            time.sleep(1)
            answer["samples_in_state"] = editor.status().get("accumulated_samples")
        editor.call("zerel_object_create", {"object": {"primitive": "Cube", "name": "SavedBeforeTheStop"}})
        editor.call("zerel_scene_save")
        if not traced:
            answer["samples_in_state"] = editor.status().get("accumulated_samples")
        if state == "capturing":
            threading.Thread(target=lambda: _ignore(editor.call, "zerel_viewport_capture", {}, 40),
                             daemon=True).start()
            time.sleep(1)
        began = time.monotonic()
        if stop == "stdin":
            process.stdin.close()
        elif stop == "editor.close":
            threading.Thread(target=lambda: _ignore(editor.call, "zerel_editor_close",
                                                    {"discard_unsaved": True}, 30), daemon=True).start()
        else:
            process.send_signal(getattr(signal, stop))
        try:
            code = process.wait(60)
        except subprocess.TimeoutExpired:
            code = "still running at 60 s"
        answer["s"] = round(time.monotonic() - began, 2)
        answer["rc"] = code
        answer["session_files"] = len([f for f in os.listdir(run) if f.startswith("zerel-mcp-")])
        try:
            with open(profile) as f:
                answer["profile_final"] = json.load(f).get("running") is False
        except (OSError, ValueError):
            answer["profile_final"] = False
        scenes = os.path.join(project, "Scenes")
        answer["scene_saved"] = any("SavedBeforeTheStop" in open(os.path.join(scenes, f)).read()
                                    for f in os.listdir(scenes) if f.endswith(".zerel"))
        answer["ok"] = (code == 0 and answer["s"] < BOUND_S and answer["session_files"] == 0
                        and answer["profile_final"] and answer["scene_saved"]
                        and samples_as_expected(state, answer["samples_in_state"]))
        return answer
    except (OSError, RuntimeError, ValueError) as error:
        answer["error"] = str(error)
        return answer
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        shutil.rmtree(project, ignore_errors=True)
        if cache != shared_cache:
            shutil.rmtree(cache, ignore_errors=True)


def samples_as_expected(state, samples):
    # Unheld frames may add samples in the second before the stop: at least the first is there.
    expected = SAMPLES_IN_STATE[state]
    return samples is not None and (samples >= 1 if expected is None else samples == expected)


def _ignore(function, *arguments):
    try:
        function(*arguments)
    except (OSError, ValueError):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--window", action="store_true", help="stop the window under a virtual display")
    parser.add_argument("--states", default="compile,traced,sampled")
    parser.add_argument("--stops", default="stdin,editor.close,SIGTERM,SIGINT")
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("--render", default="{}", help="more render.set arguments, as JSON")
    parser.add_argument("--logs", help="a folder that keeps each editor's standard error")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zerel-stops-")
    shared_cache = os.path.join(work, "cache")
    template = os.path.join(work, "template")
    subprocess.run([os.path.join(args.build, "cli", "zerel_cli"), "init", template], check=True,
                   capture_output=True)
    xvfb, display = None, None
    if args.window:
        xvfb, display = virtual_display()
    # The window reads no standard input: closing it is no stop there.
    stops = [s for s in args.stops.split(",") if not (args.window and s == "stdin")]
    loops = busy_loops(args.busy)
    answers = []
    try:
        for number in range(args.rounds):
            for state in args.states.split(","):
                for stop in stops:
                    if xvfb and xvfb.poll() is not None:
                        print(json.dumps({"display_ended": display, "status": xvfb.returncode}), flush=True)
                        xvfb, display = virtual_display()
                    began = time.monotonic()
                    answer = stop_once(args, work, display, number, state, stop, shared_cache, template)
                    answer["whole_s"] = round(time.monotonic() - began, 2)
                    answers.append(answer)
                    print(json.dumps(answer), flush=True)
    finally:
        end_run(loops, xvfb, work)
    print(json.dumps({"busy": args.busy, "table": table_of(answers)}))


def table_of(answers):
    """A row per place, state and kind of stop: how many, how many ended as they should, the slowest."""
    table = {}
    for a in answers:
        row = table.setdefault(f"{a['where']} {a['state']} {a['stop']}",
                               {"n": 0, "ok": 0, "rc_0": 0, "max_s": 0, "lost": 0, "session_files_left": 0})
        row["n"] += 1
        row["ok"] += 1 if a.get("ok") else 0
        row["rc_0"] += 1 if a.get("rc") == 0 else 0
        row["max_s"] = max(row["max_s"], a.get("s", 0))
        row["lost"] += 1 if "rc" in a and not (a["profile_final"] and a["scene_saved"]) else 0
        row["session_files_left"] += a.get("session_files", 0)
    return table


def merged(paths):
    """The table of the stops in the output files `paths` of runs side by side."""
    answers = []
    for path in paths:
        with open(path) as f:
            answers += [a for a in map(json.loads, f) if "stop" in a]
    for place, row in table_of(answers).items():
        print(json.dumps({"stops": place, **row}))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--merge"]:
        sys.exit(merged(sys.argv[2:]))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
