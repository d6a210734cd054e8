#!/usr/bin/env bash
# The first start as a newcomer makes it: a fresh clone of this repository (its last commit) in
# an empty folder, then `bash scripts/run.sh` with no hub configured, under a virtual X server.
# Passes when the window shows candles within a minute of opening, run.sh exits 0 once the
# window is closed, and the local feed has stopped with it.
#
#   bash scripts/check-first-start.sh [empty folder]   (a new temporary folder by default)
#
# LOCAL_HUB_PORT picks the local feed's port (9994 by default). The clone, run.sh's output
# (run.log) and the screenshot (first-start.png) stay in the folder.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath "${1:-$(mktemp -d)}")
mkdir -p "$dir"
[ -z "$(ls -A "$dir")" ] || { echo "$dir is not empty" >&2; exit 2; }
port=${LOCAL_HUB_PORT:-9994}

# The screenshot helper comes from this checkout's release build.
cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build/release" --target windowshot >/dev/null
shot=$repo/build/release/tests/e2e/windowshot

git clone -q "$repo" "$dir/quilmon"
echo "cloned $(git -C "$dir/quilmon" log -1 --format='%h %s') into $dir/quilmon"

# shellcheck disable=SC2016  # the inner script expands its own arguments
env -u HUB_URL -u DOWNLOAD_HOST LOCAL_HUB_PORT="$port" \
  xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" bash -c '
  dir=$1 shot=$2
  cd "$dir/quilmon"
  # Its own process group, so a failed check can stop it with everything it started.
  setsid -w bash scripts/run.sh >"$dir/run.log" 2>&1 &
  run=$!
  # The window comes after the build; candles must follow within 60 s of it.
  if "$shot" Quilmon "$dir/first-start.png" 3600 60 --close; then seen=0; else seen=1; fi
  if [ $seen -ne 0 ]; then kill -- -"$run" 2>/dev/null || true; fi
  status=0
  wait "$run" || status=$?
  echo "run.sh exited with $status"
  [ $seen -eq 0 ] && [ $status -eq 0 ]
' _ "$dir" "$shot" || { echo "FAILED (see $dir/run.log)" >&2; exit 1; }

head -n 1 "$dir/run.log" | grep -q "^No hub configured" ||
  { echo "FAILED: run.sh did not say first that it starts the local feed" >&2; exit 1; }
if ss -ltnH "sport = :$port" | grep -q .; then
  echo "FAILED: the local feed still listens on $port" >&2
  exit 1
fi
echo "passed: screenshot in $dir/first-start.png"
