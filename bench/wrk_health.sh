#!/usr/bin/env bash
# Throughput of the local API on loopback: GET /health (no token) and an authenticated request
# for an unknown path (the guard's constant-time check, then the 404). A bounded run of a few
# seconds each; the server is started with a throwaway token and data folder and stopped after.
#   bench/wrk_health.sh [path/to/ostrel]      DURATION=3s THREADS=2 CONNECTIONS=32
set -euo pipefail

bin=${1:-build/ostrel}
duration=${DURATION:-3s}
threads=${THREADS:-2}
connections=${CONNECTIONS:-32}

command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)" >&2; exit 1; }
[ -x "$bin" ] || { echo "no runtime binary at $bin" >&2; exit 1; }

data=$(mktemp -d)
token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')

coproc RUNTIME { env -u OSTREL_PORT "$bin"; }
runtime_pid=$RUNTIME_PID
cleanup() {
  kill -TERM "$runtime_pid" 2>/dev/null || true
  wait "$runtime_pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT

printf '{"token":"%s","dataDir":"%s/data"}\n' "$token" "$data" >&"${RUNTIME[1]}"
read -r -t 10 ready <&"${RUNTIME[0]}"
port=$(sed -n 's/^{"port":\([0-9]*\),"type":"ready"}$/\1/p' <<<"$ready")
[ -n "$port" ] || { echo "the runtime did not start: $ready" >&2; exit 1; }
url="http://127.0.0.1:$port"

echo "== GET /health ($threads threads, $connections connections, $duration)"
wrk -t"$threads" -c"$connections" -d"$duration" "$url/health"
echo
echo "== GET /no-such-path with the token (404)"
wrk -t"$threads" -c"$connections" -d"$duration" -H "Authorization: Bearer $token" "$url/no-such-path"
