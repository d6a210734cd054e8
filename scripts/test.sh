#!/usr/bin/env bash
# Installs what is missing, then checks the project. Exits non-zero on any failure; the last
# lines are CTest's summary of the release build.
#
#   bash scripts/test.sh           the full run, in this order:
#                                    formatting of every tracked .cpp/.h (clang-format),
#                                    the core-only embedding check (scripts/embed-check.sh),
#                                    fuzzing the gob decoder and the hub session for
#                                      FUZZ_SECONDS (60; 0 skips), beside the threaded tests
#                                      under ThreadSanitizer (scripts/tsan.sh),
#                                    every test in an AddressSanitizer + UBSan build,
#                                    every test in the release build (warnings as errors)
#   bash scripts/test.sh --quick   the inner loop: formatting, then the release build and its
#                                    tests only (no fuzzing, no sanitizer builds)
set -uo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *)
    echo "usage: bash scripts/test.sh [--quick]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh || exit 1

# Every core unless CMAKE_BUILD_PARALLEL_LEVEL says how many jobs (builds and test runs).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
status=0

configure_and_build() {  # dir, cmake options...
  local dir=$1; shift
  # A folder configured before keeps its generator, whichever it is.
  local generator=(-G Ninja)
  [ -f "$dir/CMakeCache.txt" ] && generator=()
  cmake -S . -B "$dir" "${generator[@]}" -DQUILMON_WERROR=ON "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$jobs" || return 1
}

run_ctest() {  # dir
  # GL tests need a display: every test runs inside one virtual X server.
  xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

echo "== formatting"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror || {
    echo "formatting: run clang-format -i on the files above" >&2
    status=1
  }
else
  find src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r clang-format --dry-run --Werror || {
    echo "formatting: run clang-format -i on the files above" >&2
    status=1
  }
fi

if [ $quick -eq 0 ]; then
  bash scripts/embed-check.sh || status=1
  # Fuzzing needs clang's libFuzzer: a bounded run on a core or two, so it runs beside the
  # ThreadSanitizer build and tests; its output follows theirs.
  fuzz_log=$(mktemp)
  bash scripts/fuzz.sh >"$fuzz_log" 2>&1 &
  fuzz_pid=$!
  bash scripts/tsan.sh || status=1
  wait "$fuzz_pid" || status=1
  cat "$fuzz_log"
  rm -f "$fuzz_log"

  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0

  echo "== build (sanitizers)"
  if configure_and_build build/asan -DQUILMON_SANITIZE=ON -DQUILMON_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug; then
    run_ctest build/asan || status=1
  else
    status=1
  fi
fi

echo "== build (release)"
if configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest build/release || status=1
else
  status=1
  echo "0 passed, 1 failed"
fi
exit $status
