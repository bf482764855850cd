#!/usr/bin/env bash
# Times what CI does (`make test`) and names where the time goes: the wall time of the build and of
# the tests, the CPU seconds of the build, ccache's hits, the ten slowest compile steps (from
# .ninja_log) and the ten slowest ctest entries. Exits with the tests' status.
#
#   scripts/ci-time.sh [build folder] [jobs] [test jobs]
#   taskset -c 0,1 scripts/ci-time.sh build 2 4   # a two-core machine, as `make test` runs there
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
test_jobs=${3:-$((jobs + 2))}
report="$build/ci-time"

make --no-print-directory configure BUILD="$build"
mkdir -p "$report"
# This run's ccache counters alone, whatever else uses the cache meanwhile.
export CCACHE_STATSLOG="$(realpath "$report")/ccache-stats.log"
rm -f "$CCACHE_STATSLOG"
ninja_lines=$( (wc -l <"$build/.ninja_log") 2>/dev/null || echo 0)

TIMEFORMAT='%R %U %S'
{ time cmake --build "$build" -j "$jobs" >"$report/build.log" 2>&1; } 2>"$report/build-time" ||
  { tail -30 "$report/build.log"; echo "The build failed (log: $report/build.log)"; exit 1; }
read -r build_wall build_user build_system <"$report/build-time"

status=0
{ time ctest --test-dir "$build" --output-on-failure -j "$test_jobs" >"$report/test.log" 2>&1; } \
  2>"$report/test-time" || status=$?
read -r test_wall _ _ <"$report/test-time"

# The steps this build ran: the lines ninja added to its log (all of them when it compacted it).
steps="$report/steps"
if (($(wc -l <"$build/.ninja_log") > ninja_lines)); then
  tail -n +"$((ninja_lines + 1))" "$build/.ninja_log" >"$steps"
else
  cp "$build/.ninja_log" "$steps"
fi

set +o pipefail  # `head` closes the sorted lists early
echo "== ci-time: $build, $jobs jobs, $test_jobs test jobs, $(date -u '+%Y-%m-%d %H:%M UTC')"
awk -v b="$build_wall" -v t="$test_wall" -v u="$build_user" -v s="$build_system" 'BEGIN {
  printf "wall: build %.0f s + tests %.0f s = %.0f s (%.1f min)\n", b, t, b + t, (b + t) / 60
  printf "build CPU: %.0f s user + %.0f s system\n", u, s }'
echo "compile steps run: $(grep -c '\.o	' "$steps" || true)"
if command -v ccache >/dev/null && [[ -f "$CCACHE_STATSLOG" ]]; then
  ccache --show-log-stats | grep -E '^ *(Hits|Misses|Uncacheable)' || true
fi
echo "-- ten slowest build steps (s)"
grep -v '^#' "$steps" | awk -F'\t' '{ printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' | sort -rn | head -10
echo "-- ten slowest tests (s)"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [. ]*([^0-9]*[A-Za-z]) +([0-9.]+) sec$/\3 \1 \2/p' \
  "$report/test.log" | sort -rn | head -10 | awk '{ printf "%8.1f  %s %s\n", $1, $2, $3 }'
tail -n +1 "$report/test.log" | grep -E 'tests passed|tests failed' || true
if ((status != 0)); then
  sed -n '/The following tests FAILED/,$p' "$report/test.log"
fi
exit "$status"
