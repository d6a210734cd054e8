#!/usr/bin/env bash
# Starts the local feed (the fake hub) on 127.0.0.1:PORT and the terminal of a build folder that
# run.sh made, and stops the feed once the terminal has ended.
#
#   bash scripts/run-local.sh BUILD PORT   (BUILD holds src/quilmon and tools/fakehub/fakehub)
set -euo pipefail
build=$(cd "$1" && pwd)
port=$2

run=$build/src
ca=$build/fakehub-ca.pem
rm -f "$ca"
# The local feed accepts any key; the terminal only needs one configured.
if [ ! -s "$run/quilmon_accesskey.json" ] || grep -q InputHereYourAccessKey "$run/quilmon_accesskey.json"; then
  (umask 077 && printf '{\n  "accesskey": "local"\n}\n' >"$run/quilmon_accesskey.json")
fi

port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}
taken_message="port $port on 127.0.0.1 is taken (a terminal started earlier by this script still runs?): close it, or choose another port: LOCAL_HUB_PORT=9984 bash scripts/run.sh"
if port_taken; then
  echo "$taken_message" >&2
  exit 1
fi

"$build/tools/fakehub/fakehub" --port "$port" --ca-file "$ca" &
feed=$!
trap 'kill "$feed" 2>/dev/null; wait "$feed" 2>/dev/null || true' EXIT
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

SSL_CERT_FILE="$ca" "$run/quilmon"
