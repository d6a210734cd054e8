#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build with warnings
# as errors, and an AddressSanitizer + UndefinedBehaviorSanitizer build. Exits non-zero on any
# failure; the last lines are CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

jobs=$(nproc)
status=0

configure_and_build() {  # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DQUILMON_WERROR=ON "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
}

run_ctest() {  # dir
  # GL tests need a display: every test runs inside one virtual X server.
  xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

# Fuzzing the hub decoder needs clang's libFuzzer: a bounded run, before the test builds.
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh || status=1
fi
# The hub connection's threads under ThreadSanitizer.
if [ -x scripts/tsan.sh ]; then
  scripts/tsan.sh || status=1
fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0

echo "== build (sanitizers)"
if configure_and_build build/asan -DQUILMON_SANITIZE=ON -DQUILMON_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug; then
  run_ctest build/asan || status=1
else
  status=1
fi

echo "== build (release)"
if configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest build/release || status=1
else
  status=1
  echo "0 passed, 1 failed"
fi
exit $status
