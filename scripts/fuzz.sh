#!/usr/bin/env bash
# Builds the gob decoder's libFuzzer target with clang and runs it for FUZZ_SECONDS seconds
# (60 by default; 0 skips the run), seeded with the golden streams in tests/fixtures/gob and
# every saved regression. Exits non-zero on a finding; the input that triggered it is left in
# the printed folder: add it to tests/modules/gob/regressions/ so that gob_test replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi
if [ "$seconds" -eq 0 ]; then
  echo "== fuzzing skipped (FUZZ_SECONDS=0)"
  exit 0
fi
build=build/fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUILMON_FUZZ=ON -DQUILMON_BENCH=OFF \
  -DQUILMON_TESTS=ON -DQUILMON_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target gob_fuzz

work=$(mktemp -d)
mkdir -p "$work/corpus" "$work/findings"
cp tests/fixtures/gob/*.gob "$work/corpus/"
find tests/modules/gob/regressions -type f ! -name README -exec cp {} "$work/corpus/" \;

echo "== fuzzing the gob decoder for ${seconds} s"
if "$build/tests/modules/gob/gob_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
     "$work/corpus" 2>"$work/log"; then
  tail -n 12 "$work/log"
  rm -rf "$work"
  echo "fuzz: no findings"
else
  tail -n 60 "$work/log"
  echo "fuzz: FINDING, input kept in $work/findings/" >&2
  exit 1
fi
