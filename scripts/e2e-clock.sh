#!/usr/bin/env bash
# Runs the end-to-end programs with the wall clock moved to many times of day (libfaketime), so a
# test whose expectation holds only for some data or some hour shows up here, not in CI.
#
#   bash scripts/e2e-clock.sh                    every hour of one day, then the minutes around
#                                                  midnight, the window's left edge crossing a
#                                                  day, and a year change
#   bash scripts/e2e-clock.sh '2026-12-13 05:45:00' ...    only those times (UTC)
#
# BUILD (default build/release) names the build whose tests/e2e/e2e_test and e2e_bounds_test run,
# side by side (each has its own ports); GTEST_FILTER narrows the tests. The clock is moved by an offset, not set to a standing start, so the
# test, the fake hub in it and the terminal it starts all read the same time, and it runs on.
# Logs of failed runs stay in build/e2e-clock/. Exits non-zero when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/release}
programs=(e2e_test e2e_bounds_test)
for p in "${programs[@]}"; do
  if [ ! -x "$build/tests/e2e/$p" ]; then
    echo "no $build/tests/e2e/$p: build it first (cmake --build $build --target $p)" >&2
    exit 2
  fi
done
if ! command -v faketime >/dev/null; then
  bash scripts/install-deps.sh || exit 1
fi

times=("$@")
if [ ${#times[@]} -eq 0 ]; then
  day=$(date -u +%F)
  for h in $(seq -w 0 23); do
    # A different minute each hour, so the runs also cover the hour's parts.
    times+=("$day $h:$(printf %02d $(((10#$h * 23 + 7) % 60))):00")
  done
  prev=$(date -u -d "$day -1 day" +%F)
  # Around midnight, and around 03:00, when the 36-hour window's left edge crosses a day.
  times+=("$prev 23:58:30" "$prev 23:59:40" "$day 00:00:20" "$day 00:01:30"
    "$day 02:59:30" "$day 03:00:30" "$(date -u +%Y)-12-31 23:59:30")
fi

logs=$build/e2e-clock
mkdir -p "$logs"
passed=0
failed=0
for t in "${times[@]}"; do
  target=$(date -u -d "$t" +%s) || exit 2
  offset=$((target - $(date -u +%s)))
  sign=+
  [ $offset -lt 0 ] && sign=
  log=$logs/$(date -u -d "$t" +%Y%m%d-%H%M%S).log
  start=$(date +%s)
  # One virtual X server around both, as under CTest.
  FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$sign$offset" \
    xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" bash -c '
      log=$1 filter=$2 dir=$3; shift 3
      pids=()
      for p; do
        "$dir/$p" --gtest_filter="$filter" >"$log.$p" 2>&1 &
        pids+=($!)
      done
      rc=0
      for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
      for p; do cat "$log.$p"; rm -f "$log.$p"; done >"$log"
      exit $rc' _ "$log" "${GTEST_FILTER:-*}" "$build/tests/e2e" "${programs[@]}"
  rc=$?
  secs=$(($(date +%s) - start))
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1))
    printf '%s UTC  ok      %3ds\n' "$t" "$secs"
    rm -f "$log"
  else
    failed=$((failed + 1))
    printf '%s UTC  FAILED  %3ds  %s\n' "$t" "$secs" \
      "$(grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sed -E 's/^\[  FAILED  \] //; s/ \(.*//' |
        sort -u | tr '\n' ' ')(log: $log)"
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
