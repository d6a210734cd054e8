#!/usr/bin/env bash
# The hub connection's threads under ThreadSanitizer: builds only its test program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== build (thread sanitizer: netapi_test)"
cmake -S . -B build/tsan -G Ninja -DQUILMON_TSAN=ON -DQUILMON_BENCH=OFF -DQUILMON_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tsan -j "$(nproc)" --target netapi_test

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
ctest --test-dir build/tsan -L net -R '^netapi_test$' --output-on-failure --timeout 300
