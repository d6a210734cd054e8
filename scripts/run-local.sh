#!/usr/bin/env bash
# Starts the local feed (the fake hub) on 127.0.0.1:PORT and the terminal of a build folder that
# run.sh made, and stops the feed once the terminal has ended. A stop signal to this script
# (TERM, INT, HUP) goes on to the terminal, which ends as when its window is closed; a second
# one ends it at once. Nothing is changed while another start holds the port.
#
#   bash scripts/run-local.sh BUILD PORT   (BUILD holds src/quilmon and tools/fakehub/fakehub)
#   bash scripts/run-local.sh --check PORT [FD]  only says when the port is taken (and exits 1);
#                                               FD: the caller's open lock file of the port,
#                                               locked here for the caller (a lock belongs to
#                                               the open file, which the caller keeps)
set -euo pipefail
port=$2

port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}
taken_message="port $port on 127.0.0.1 is taken (a terminal started earlier by this script still runs?): close it, or choose another port: LOCAL_HUB_PORT=9984 bash scripts/run.sh"
if { [ "$1" = --check ] && [ -n "${3:-}" ] && ! flock -n "$3"; } || port_taken; then
  echo "$taken_message" >&2
  exit 1
fi
[ "$1" != --check ] || exit 0
build=$(cd "$1" && pwd)
run=$build/src

# The local feed accepts any key; the terminal only needs one configured.
if [ ! -s "$run/quilmon_accesskey.json" ] || grep -q InputHereYourAccessKey "$run/quilmon_accesskey.json"; then
  (umask 077 && printf '{\n  "accesskey": "local"\n}\n' >"$run/quilmon_accesskey.json")
fi

# This start's own CA file: another start that loses the race for the port keeps its hands off.
ca=$(mktemp "$build/fakehub-ca-XXXXXX")
feed=
terminal=
stop() {
  if [ -n "$terminal" ] && kill -0 "$terminal" 2>/dev/null; then
    kill -TERM "$terminal" 2>/dev/null || true
    wait "$terminal" 2>/dev/null || true
  fi
  if [ -n "$feed" ]; then
    kill "$feed" 2>/dev/null || true
    wait "$feed" 2>/dev/null || true
  fi
  rm -f "$ca"
}
trap stop EXIT
# Before the terminal runs a signal ends the script; then it is handed on.
on_signal() {  # signal name
  [ -n "$terminal" ] || exit 1
  kill -s "$1" "$terminal" 2>/dev/null || true
}
trap 'on_signal TERM' TERM
trap 'on_signal INT' INT
trap 'on_signal HUP' HUP

# Both run in sessions of their own: Ctrl-C and a hang-up of the console reach this script
# alone, which hands each on once, and the feed outlives the terminal.
setsid "$build/tools/fakehub/fakehub" --port "$port" --ca-file "$ca" &
feed=$!
for _ in $(seq 100); do
  [ -s "$ca" ] && break
  if ! kill -0 "$feed" 2>/dev/null; then
    port_taken && echo "$taken_message" >&2
    echo "the local feed did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$ca" ] || { echo "the local feed did not start" >&2; exit 1; }

SSL_CERT_FILE="$ca" setsid "$run/quilmon" &
terminal=$!
# A handled signal ends a wait early; the terminal is waited for until it has ended.
while kill -0 "$terminal" 2>/dev/null; do
  wait "$terminal" || true
done
status=0
wait "$terminal" || status=$?
exit "$status"
