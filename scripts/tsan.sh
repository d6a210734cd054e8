#!/usr/bin/env bash
# The tests of the code that runs on several threads, under ThreadSanitizer: the file writer, the
# hub connection, the client, the candle store, the preferences, the runtime pieces and the
# analysis engines. Builds only their test programs and runs them (the ones that need a display
# are left to the other builds).
set -euo pipefail
cd "$(dirname "$0")/.."

tests=(files_test netapi_test client_test client_net_test asset_test passet_test pglobal_test runtime_test
       algo_test weight_test forecast_test impulse_test deltasearch_test smartlevel_test
       rulers_test)

echo "== build (thread sanitizer: ${tests[*]})"
cmake -S . -B build/tsan -G Ninja -DQUILMON_TSAN=ON -DQUILMON_BENCH=OFF -DQUILMON_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tsan -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${tests[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
ctest --test-dir build/tsan -R "$pattern" --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --timeout 600
