#!/usr/bin/env python3
"""How many CPUs `zerel_cli lods` keeps at work: CPU time over wall time, beside the same run of another build.

It makes a project with two models, imported without levels of detail: one part of 240,000 triangles (a
bumpy sphere, 241 rings of 500 segments, with a texture seam) and 60 parts of 3,840 triangles each. Each
round copies a model's file as imported back in place and runs `taskset -c CPUS zerel_cli lods` on it, with
every build given, side by side (the machine's load varies, so the builds take turns). It prints one line
per run: wall seconds, CPU seconds of the process (user and system), their ratio, and whether the file
written is byte for byte the one the first build wrote.

Usage: lods_cores.py ZEREL_CLI [OTHER_ZEREL_CLI...] [--cpus 8,9] [--rounds 5] [--keep DIR]
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time


def write_sphere(out, rings, segments, origin=(0.0, 0.0, 0.0), phase=0.0, base=1):
    """A bumpy sphere of 2 * segments * (rings - 1) triangles; returns the next vertex number."""
    for r in range(rings + 1):
        t = math.pi * r / rings
        for s in range(segments + 1):
            p = 2 * math.pi * s / segments
            k = 1.0 + 0.08 * math.sin(7 * t + phase) * math.cos(9 * p) + 0.02 * math.sin(31 * t + 17 * p)
            out.write("v %.7f %.7f %.7f\n" % (origin[0] + k * math.sin(t) * math.cos(p),
                                             origin[1] + k * math.sin(t) * math.sin(p), origin[2] + k * math.cos(t)))
            out.write("vt %.7f %.7f\n" % (s / segments, r / rings))
            out.write("vn %.7f %.7f %.7f\n" % (math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)))

    def at(r, s):
        return base + r * (segments + 1) + s

    for r in range(rings):
        for s in range(segments):
            a, b, c, d = at(r, s), at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)
            if r > 0:
                out.write("f %d/%d/%d %d/%d/%d %d/%d/%d\n" % (a, a, a, c, c, c, b, b, b))
            if r < rings - 1:
                out.write("f %d/%d/%d %d/%d/%d %d/%d/%d\n" % (b, b, b, c, c, c, d, d, d))
    return base + (rings + 1) * (segments + 1)


def make_models(folder):
    one = os.path.join(folder, "one_part.obj")
    with open(one, "w") as out:
        write_sphere(out, 241, 500)
    sixty = os.path.join(folder, "sixty_parts.obj")
    with open(sixty, "w") as out:
        base = 1
        for part in range(60):
            out.write(f"o part{part}\n")
            base = write_sphere(out, 31, 64, ((part % 8) * 3.0, (part // 8) * 3.0, 0.0), part, base)
    return [("one part, 240k triangles", one), ("60 parts, 230k triangles", sixty)]


def run_timed(command):
    """Wall and CPU seconds of one child process."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"{' '.join(command)} failed ({status})")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("clis", nargs="+", help="zerel_cli binaries, run in turn")
    parser.add_argument("--cpus", default="8,9", help="the CPUs each run is pinned to")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each binary")
    parser.add_argument("--keep", help="make the project here and leave it")
    args = parser.parse_args()
    clis = [os.path.abspath(cli) for cli in args.clis]
    folder = args.keep or tempfile.mkdtemp(prefix="zerel-lods-cores-")
    os.makedirs(folder, exist_ok=True)
    project = os.path.join(folder, "project")
    shutil.rmtree(project, ignore_errors=True)
    subprocess.run([clis[0], "init", project, "--empty"], check=True, stdout=subprocess.DEVNULL)
    models = []
    for name, obj in make_models(folder):
        listed = subprocess.run([clis[0], "import", project, obj, "--no-lods"], check=True,
                                capture_output=True, text=True).stdout
        asset = listed.split()[1]  # "Imported Assets/<name>/model.zerelasset"
        imported = os.path.join(folder, os.path.basename(obj) + ".imported")
        shutil.copyfile(os.path.join(project, asset), imported)
        models.append((name, asset, imported))

    for name, asset, imported in models:
        print(f"{name}, taskset -c {args.cpus}")
        first_output = None
        for _ in range(args.rounds):
            for index, cli in enumerate(clis):
                target = os.path.join(project, asset)
                shutil.copyfile(imported, target)
                wall, cpu = run_timed(["taskset", "-c", args.cpus, cli, "lods", project, asset])
                with open(target, "rb") as written:
                    output = written.read()
                if first_output is None:
                    first_output = output
                same = "same file" if output == first_output else "DIFFERENT FILE"
                print(f"  build {index + 1}: wall {wall:.3f} s, cpu {cpu:.3f} s, {cpu / wall:.2f} CPUs, {same}")
    if not args.keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
