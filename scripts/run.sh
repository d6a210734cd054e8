#!/usr/bin/env bash
# Installs what is missing, builds the terminal and starts it.
#
# With a hub configured (HUB_URL, and DOWNLOAD_HOST for updates, from the environment or from
# an earlier build's cache in build/release) the terminal is built against that hub in
# build/release and keeps its files in build/release/src/.
#
# Without one it is built in build/local against the project's own local feed: the fake hub
# (generated candles) on 127.0.0.1:LOCAL_HUB_PORT (9994 by default), started here. The terminal
# keeps its files in build/local/src/. Closing the window, or a stop signal to this script (TERM,
# INT, HUP), stops the terminal and then the feed (scripts/run-local.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

need_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: run this on a desktop (or under xvfb-run)" >&2
    exit 1
  fi
}

# A cached address of the placeholder domain is the built-in default, not a hub.
cached() {  # variable name
  [ -f build/release/CMakeCache.txt ] || return 0
  sed -n "s/^$1:STRING=//p" build/release/CMakeCache.txt | grep -v '\.example\(:\|/\|$\)' || true
}

hub=${HUB_URL:-$(cached HUB_URL)}
if [ -n "$hub" ]; then
  options=("-DHUB_URL=$hub")
  download=${DOWNLOAD_HOST:-$(cached DOWNLOAD_HOST)}
  [ -n "$download" ] && options+=("-DDOWNLOAD_HOST=$download")
  # A folder configured before keeps its generator, whichever it is.
  generator=(-G Ninja)
  [ -f build/release/CMakeCache.txt ] && generator=()
  cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build build/release -j "$jobs" --target quilmon
  need_display
  exec build/release/src/quilmon
fi

port=${LOCAL_HUB_PORT:-9994}
echo "No hub configured: starting against the local feed of generated candles (127.0.0.1:$port)." \
  "For a real hub: HUB_URL=wss://host:port DOWNLOAD_HOST=https://host bash scripts/run.sh"
# A port in use means another start still runs: leave its build alone.
bash scripts/run-local.sh --check "$port"
build=build/local
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILMON_TESTS=OFF -DQUILMON_BENCH=OFF \
  "-DHUB_URL=wss://127.0.0.1:$port" "-DDOWNLOAD_HOST=https://127.0.0.1:$port" >/dev/null
cmake --build "$build" -j "$jobs" --target quilmon fakehub
need_display

exec bash scripts/run-local.sh "$build" "$port"
