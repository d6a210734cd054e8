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
# INT, HUP), stops the terminal and then the feed (scripts/run-local.sh). A stop signal during the
# build ends the build too.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each configure and build step runs in a session of its own, which a stop signal to this script
# is handed on to whole, as TERM (a command started in the background ignores INT): cmake, ninja
# and through ninja its compilers end with the script instead of building on. The console's Ctrl-C
# and hang-up reach this script alone, and are handed on too.
step=
# The processes of the step's session that still run (ended ones not yet reaped aside): ninja
# gives each compiler a process group of its own, in the same session.
step_pids() {
  local f line state sid
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue
    read -r state _ _ sid _ <<<"${line##*) }"
    if [ "$sid" = "$step" ] && [ "$state" != Z ]; then echo "${line%% *}"; fi
  done
}
end_step() {  # exit status
  if [ -n "$step" ]; then
    kill -TERM -- "-$step" 2>/dev/null || true
    for _ in $(seq 100); do
      [ -n "$(step_pids)" ] || break
      sleep 0.1
    done
    for pid in $(step_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  exit "$1"
}
trap 'end_step 143' TERM
trap 'end_step 130' INT
trap 'end_step 129' HUP
in_session() {  # command...
  setsid "$@" &
  step=$!
  local status=0
  wait "$step" || status=$?
  step=
  return "$status"
}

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
  in_session cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${options[@]}" >/dev/null
  in_session cmake --build build/release -j "$jobs" --target quilmon
  need_display
  exec build/release/src/quilmon
fi

port=${LOCAL_HUB_PORT:-9994}
# One start per port, from before its build until its terminal ends: the lock goes on with the
# descriptor through exec. A port in use, or its lock held by a start still building, means
# another start: leave its build alone, and say only that.
mkdir -p build
exec 9>>"build/local-$port.lock"
bash scripts/run-local.sh --check "$port" 9
echo "No hub configured: starting against the local feed of generated candles (127.0.0.1:$port)." \
  "For a real hub: HUB_URL=wss://host:port DOWNLOAD_HOST=https://host bash scripts/run.sh"
build=build/local
in_session cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILMON_TESTS=OFF -DQUILMON_BENCH=OFF \
  "-DHUB_URL=wss://127.0.0.1:$port" "-DDOWNLOAD_HOST=https://127.0.0.1:$port" >/dev/null
in_session cmake --build "$build" -j "$jobs" --target quilmon fakehub
need_display

exec bash scripts/run-local.sh "$build" "$port"
