#!/usr/bin/env bash
# Runs every benchmark executable built under bench/.
set -euo pipefail
build=${1:-build-bench}
shopt -s nullglob
for exe in "$build"/bench/bench_*; do
  [[ -x "$exe" ]] || continue
  echo "== $(basename "$exe")"
  "$exe"
done
