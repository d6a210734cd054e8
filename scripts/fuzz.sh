#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang and runs them side by side, each for FUZZ_SECONDS
# seconds (60 by default; 0 skips the run):
#   gob_fuzz      the gob decoder, seeded with the golden streams in tests/fixtures/gob and
#                 every saved regression (tests/modules/gob/regressions/, replayed by gob_test);
#   session_fuzz  the hub session fed scripted replies into the candle store, the preferences
#                 and the analysis engine, then the day cache read back by a fresh store; seeded
#                 with tests/client/terminal/fuzz/regressions/.
# Exits non-zero on a finding of either; the input that triggered it is left in the printed
# folder: add it to that target's regressions folder.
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
# Two jobs: scripts/test.sh runs this beside the ThreadSanitizer build, which takes the other cores.
cmake --build "$build" -j 2 --target gob_fuzz session_fuzz

work=$(mktemp -d)

# fuzz NAME BINARY REGRESSIONS FLAGS [SEEDS...]: one target in the background, in $work/NAME.
fuzz() {
  local name=$1 binary=$2 regressions=$3 flags=$4
  shift 4
  local dir=$work/$name
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/tmp"
  if [ $# -gt 0 ]; then cp "$@" "$dir/corpus/"; fi
  if [ -d "$regressions" ]; then
    find "$regressions" -type f ! -name README -exec cp {} "$dir/corpus/" \;
  fi
  # shellcheck disable=SC2086 # flags are separate words
  TMPDIR=$dir/tmp "$binary" $flags -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/corpus" 2>"$dir/log" &
}

echo "== fuzzing the gob decoder and the hub session for ${seconds} s"
declare -A pids
fuzz gob "$build/tests/modules/gob/gob_fuzz" tests/modules/gob/regressions "" \
  tests/fixtures/gob/*.gob
pids[gob]=$!
# The session's input is a script read from both ends: a short one does little, so inputs of
# any length are tried from the start.
fuzz session "$build/tests/client/terminal/session_fuzz" tests/client/terminal/fuzz/regressions \
  -len_control=0
pids[session]=$!

status=0
for target in gob session; do
  echo "-- $target"
  if wait "${pids[$target]}"; then
    tail -n 12 "$work/$target/log"
  else
    tail -n 60 "$work/$target/log"
    echo "fuzz: FINDING in $target, input kept in $work/$target/findings/" >&2
    status=1
  fi
done
if [ $status -eq 0 ]; then
  rm -rf "$work"
  echo "fuzz: no findings"
fi
exit $status
