#!/usr/bin/env bash
# Runs the end-to-end program with the wall clock moved to many times of day (libfaketime), so a
# test whose expectation holds only for some data or some hour shows up here, not in CI.
#
#   bash scripts/e2e-clock.sh                    every hour of one day, then the minutes around
#                                                  midnight, the window's left edge crossing a
#                                                  day, and a year change
#   bash scripts/e2e-clock.sh '2026-12-13 05:45:00' ...    only those times (UTC)
#
# BUILD (default build/release) names the build whose tests/e2e/e2e_test runs; GTEST_FILTER
# narrows the tests. The clock is moved by an offset, not set to a standing start, so the
# test, the fake hub in it and the terminal it starts all read the same time, and it runs on.
# Logs of failed runs stay in build/e2e-clock/. Exits non-zero when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/release}
exe=$build/tests/e2e/e2e_test
if [ ! -x "$exe" ]; then
  echo "no $exe: build it first (cmake --build $build --target e2e_test)" >&2
  exit 2
fi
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
  FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$sign$offset" \
    xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
    "$exe" --gtest_filter="${GTEST_FILTER:-*}" >"$log" 2>&1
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
