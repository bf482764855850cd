#!/usr/bin/env bash
# Runs every benchmark executable built under bench/, each under a watchdog:
# one that runs longer than BENCH_TIMEOUT seconds (default 1800) is stopped
# with a message, and the rest still run. A benchmark that reports an error
# (SkipWithError: no device, no display, a missing model, an editor that
# stopped answering) fails the run like one that exits non-zero, and the rest
# still run. bench_soak runs its agent loops for 40 minutes (ZEREL_SOAK_MINUTES shortens them) and gets
# an hour more. A benchmark leaves no process behind: the editors it starts run in process groups of
# their own, out of the watchdog's reach, so every process still carrying the benchmark's mark in
# its environment when it ends is killed, and the benchmark fails. The run itself stopped by a signal
# (Ctrl-C, SIGTERM, SIGHUP) stops the benchmark it is running, and what it started, the same way. Each
# benchmark is announced with its place in the run and the run's time so far, as the whole takes hours
# on two cores. Ends with the wall time, and fails when any benchmark failed.
set -uo pipefail
build=${1:-build-bench}
limit=${BENCH_TIMEOUT:-1800}
shopt -s nullglob
failed=()
failed_benchmarks=0
start=$SECONDS
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# The benchmarks of one JSON report that reported an error, one "name: message" a line.
errored() {
  python3 - "$1" <<'PY'
import json, sys
try:
    with open(sys.argv[1]) as report:
        runs = json.load(report).get("benchmarks", [])
except (OSError, ValueError):
    runs = []
for run in runs:
    if run.get("error_occurred"):
        print(f"{run.get('name')}: {run.get('error_message', '')}")
PY
}
# The processes whose environment holds the mark ZEREL_BENCH_RUN=$1, one id a line.
marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    grep -qzxF "ZEREL_BENCH_RUN=$1" "$environ" 2>/dev/null && echo "$pid"
  done
}
# Kills the processes still carrying the mark of the benchmark just run ($mark), named $1, and names
# them; false when there were none.
sweep() {
  local left
  mapfile -t left < <(marked "$mark")
  [[ ${#left[@]} -gt 0 ]] || return 1
  echo "!! $1 left ${#left[@]} processes running, now killed: $(ps -o comm= -p "$(IFS=,; echo "${left[*]}")" | sort | uniq -c | xargs)"
  kill -KILL "${left[@]}" 2>/dev/null
  failed+=("$1 (left ${#left[@]} processes running)")
}
# The run's time so far as h:mm:ss.
elapsed() {
  local seconds=$((SECONDS - start))
  printf '%d:%02d:%02d' $((seconds / 3600)) $((seconds / 60 % 60)) $((seconds % 60))
}
# The watchdog runs in a process group of its own, out of reach of the terminal's Ctrl-C, so a signal
# to the run is passed on to it (it passes it on to the benchmark), and what is left is swept.
watchdog=""
stop_run() {
  trap - INT TERM HUP
  echo "!! the run was stopped by SIG$1 during ${name:-its start}, after $(elapsed)"
  if [[ -n $watchdog ]]; then
    kill -TERM "$watchdog" 2>/dev/null
    wait "$watchdog"
    sweep "$name"
  fi
  exit $((128 + $2))
}
trap 'stop_run INT 2' INT
trap 'stop_run TERM 15' TERM
trap 'stop_run HUP 1' HUP

benchmarks=()
for exe in "$build"/bench/bench_*; do
  [[ -f "$exe" && -x "$exe" ]] && benchmarks+=("$exe")
done
place=0
for exe in "${benchmarks[@]}"; do
  name=$(basename "$exe")
  place=$((place + 1))
  echo "== [$place/${#benchmarks[@]}] $name ($(elapsed) so far)"
  begun=$SECONDS
  had_failed=${#failed[@]}
  allowed=$limit
  [[ $name == bench_soak ]] && allowed=$((limit + 3600))
  report="$results/$name.json"
  # SIGTERM first; a benchmark that ignores it is killed 30 s later. The console output stays as it
  # is; the JSON copy tells which runs reported an error. Waiting on it in the background lets a
  # signal to the run interrupt the wait.
  mark="$name-$$-$SECONDS-$RANDOM"
  ZEREL_BENCH_RUN=$mark timeout --kill-after=30 "$allowed" "$exe" --benchmark_out="$report" \
    --benchmark_out_format=json </dev/null &
  watchdog=$!
  wait "$watchdog"
  status=$?
  watchdog=""
  sweep "$name"
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "!! $name was stopped after ${allowed} s: it did not finish (BENCH_TIMEOUT sets the limit)"
    failed+=("$name (stopped after ${allowed} s)")
  elif [[ $status -ne 0 ]]; then
    echo "!! $name failed with exit status $status"
    failed+=("$name (exit status $status)")
  fi
  while IFS= read -r run; do
    echo "!! $name reported an error: $run"
    failed+=("$name: $run")
  done < <(errored "$report")
  [[ ${#failed[@]} -gt $had_failed ]] && failed_benchmarks=$((failed_benchmarks + 1))
  echo "== $name: $((SECONDS - begun)) s"
done
echo "== all ${#benchmarks[@]} benchmarks: $((SECONDS - start)) s wall time ($(elapsed)), $failed_benchmarks failed"
if [[ ${#failed[@]} -gt 0 ]]; then
  printf '!! failed: %s\n' "${failed[@]}"
  exit 1
fi
