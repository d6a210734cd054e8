#!/usr/bin/env bash
# A live chart without a hub account: builds the fake hub and a terminal whose built-in hub
# address is the fake hub on this machine, starts the hub, then the terminal. Closing the
# terminal's window stops both. The demo terminal keeps its files in build/demo/src/.
#
#   bash scripts/demo.sh            (DEMO_PORT=9994 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

port=${DEMO_PORT:-9994}
build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILMON_TESTS=OFF -DQUILMON_BENCH=OFF \
  "-DHUB_URL=wss://127.0.0.1:$port" "-DDOWNLOAD_HOST=https://127.0.0.1:$port" >/dev/null
cmake --build "$build" -j "$(nproc)" --target quilmon fakehub

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: run this on a desktop (or under xvfb-run)" >&2
  exit 1
fi

run=$PWD/$build/src
ca=$PWD/$build/fakehub-ca.pem
rm -f "$ca"
# The fake hub accepts any key; the terminal only needs one configured.
if [ ! -s "$run/quilmon_accesskey.json" ] || grep -q InputHereYourAccessKey "$run/quilmon_accesskey.json"; then
  (umask 077 && printf '{\n  "accesskey": "demo"\n}\n' >"$run/quilmon_accesskey.json")
fi

"$build/tools/fakehub/fakehub" --port "$port" --ca-file "$ca" &
hub=$!
trap 'kill "$hub" 2>/dev/null; wait "$hub" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$ca" ] && break
  kill -0 "$hub" 2>/dev/null || { echo "the fake hub did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$ca" ] || { echo "the fake hub did not start" >&2; exit 1; }

SSL_CERT_FILE="$ca" "$run/quilmon"
