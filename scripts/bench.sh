#!/usr/bin/env bash
# Builds the benchmarks in the release build and runs each of them (or the ones named). They
# run inside a virtual X server, so the window benchmark has a display on any machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A folder configured before keeps its generator, whichever it is.
generator=(-G Ninja)
[ -f build/release/CMakeCache.txt ] && generator=()
cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
  mapfile -t benches < <(find build/release/bench -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort)
fi
xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
  set -e
  for b; do
    echo "== $b"
    "$b" --benchmark_min_time=0.5
  done' bench "${benches[@]}"
