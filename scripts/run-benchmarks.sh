#!/usr/bin/env bash
# Runs every benchmark executable built under bench/, each under a watchdog:
# one that runs longer than BENCH_TIMEOUT seconds (default 1800) is stopped
# with a message, and the rest still run. Benchmarks that cannot run here
# (no device, no display, a missing model) say why in their own output and
# skip. bench_soak runs its agent loops for 40 minutes (ZEREL_SOAK_MINUTES shortens them) and gets
# an hour more. Ends with the wall time, and fails when any benchmark failed.
set -uo pipefail
build=${1:-build-bench}
limit=${BENCH_TIMEOUT:-1800}
shopt -s nullglob
failed=()
start=$SECONDS
for exe in "$build"/bench/bench_*; do
  [[ -x "$exe" ]] || continue
  name=$(basename "$exe")
  echo "== $name"
  begun=$SECONDS
  allowed=$limit
  [[ $name == bench_soak ]] && allowed=$((limit + 3600))
  # SIGTERM first; a benchmark that ignores it is killed 30 s later.
  timeout --kill-after=30 "$allowed" "$exe"
  status=$?
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "!! $name was stopped after ${allowed} s: it did not finish (BENCH_TIMEOUT sets the limit)"
    failed+=("$name (stopped after ${allowed} s)")
  elif [[ $status -ne 0 ]]; then
    echo "!! $name failed with exit status $status"
    failed+=("$name (exit status $status)")
  fi
  echo "== $name: $((SECONDS - begun)) s"
done
echo "== all benchmarks: $((SECONDS - start)) s wall time"
if [[ ${#failed[@]} -gt 0 ]]; then
  printf '!! failed: %s\n' "${failed[@]}"
  exit 1
fi
