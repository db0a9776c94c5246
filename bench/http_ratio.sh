#!/usr/bin/env bash
# The local API's rate against a bare Beast server answering the same bytes (bench/bare_server.cpp),
# measured in back-to-back pairs so that the load of a shared machine falls on both alike: for
# GET /health and for an authenticated request of an unknown path (the guard, then the 404), at
# 1, 4 and 32 keep-alive connections, each pair ROUNDS times; prints the median requests/s of
# each, the median of the pairs' ratios, and the median p99 latency at one connection.
# Builds nothing: run it on a release build.
#   bench/http_ratio.sh [BUILD_DIR]      DURATION=2s ROUNDS=5 BARE_THREADS=4
set -euo pipefail

build=${1:-build-release}
duration=${DURATION:-2s}
rounds=${ROUNDS:-5}
bare_threads=${BARE_THREADS:-4}
bin=$build/ostrel
bare=$build/bench/bare_server

command -v wrk >/dev/null || { echo "wrk is not installed (scripts/setup installs it)" >&2; exit 1; }
[ -x "$bin" ] || { echo "no runtime binary at $bin" >&2; exit 1; }
[ -x "$bare" ] || { echo "no bare server at $bare" >&2; exit 1; }

work=$(mktemp -d)
token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
runtime_pid=
bare_pid=
cleanup() {
  for pid in $runtime_pid $bare_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

coproc RUNTIME { exec env -u OSTREL_PORT "$bin"; }
runtime_pid=$RUNTIME_PID
printf '{"token":"%s","dataDir":"%s/data"}\n' "$token" "$work" >&"${RUNTIME[1]}"
read -r -t 10 ready <&"${RUNTIME[0]}" || true
port=$(sed -n 's/^{"port":\([0-9]*\),"type":"ready"}$/\1/p' <<<"$ready")
[ -n "$port" ] || { echo "the runtime did not start: $ready" >&2; exit 1; }
runtime_url="http://127.0.0.1:$port"

# The bare server answers /health with the runtime's own body. Its first line, the port, is
# written once it listens; it is read from a pipe, which waits for it (or for the server's end).
curl -sf "$runtime_url/health" >"$work/health.json"
mkfifo "$work/bare.port"
"$bare" "$work/health.json" "$bare_threads" >"$work/bare.port" &
bare_pid=$!
exec {bare_out}<"$work/bare.port"
bare_port=
read -r -t 10 bare_port <&"$bare_out" || true
[[ "$bare_port" =~ ^[0-9]+$ ]] || { echo "the bare server did not start: $bare_port" >&2; exit 1; }
bare_url="http://127.0.0.1:$bare_port"

# Both must answer the same bytes, or the ratio compares different work.
for path in /health /no-such-path; do
  a=$(curl -si -H "Authorization: Bearer $token" "$runtime_url$path" | tr -d '\r')
  b=$(curl -si -H "Authorization: Bearer $token" "$bare_url$path" | tr -d '\r')
  [ "$a" = "$b" ] || { printf 'the answers to %s differ:\n%s\n--\n%s\n' "$path" "$a" "$b" >&2; exit 1; }
done

# One wrk run: "requests/s p99_ms".
run() {
  local url=$1 threads=$2 connections=$3
  wrk -t"$threads" -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" "$url" |
    awk '/^Requests\/sec:/ {rps=$2}
         /^ +99%/ {v=$2; if (v ~ /us$/) ms=v/1000; else if (v ~ /ms$/) ms=v+0; else if (v ~ /s$/) ms=v*1000; else ms=v}
         END {printf "%.0f %.3f\n", rps, ms}'
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

printf '%-14s %5s %12s %12s %7s %10s %10s\n' work conns runtime bare ratio "p99 ms" "bare p99"
for path in /health /no-such-path; do
  for shape in "1 1" "4 4" "4 32"; do
    set -- $shape
    : >"$work/pairs"
    for ((i = 0; i < rounds; i++)); do
      # Alternate which goes first, so neither always gets the warmer machine.
      if ((i % 2)); then
        b=$(run "$bare_url$path" "$1" "$2")
        r=$(run "$runtime_url$path" "$1" "$2")
      else
        r=$(run "$runtime_url$path" "$1" "$2")
        b=$(run "$bare_url$path" "$1" "$2")
      fi
      echo "$r $b" >>"$work/pairs"
    done
    rr=$(awk '{print $1}' "$work/pairs" | median)
    br=$(awk '{print $3}' "$work/pairs" | median)
    ratio=$(awk '$3 > 0 {print $1 / $3}' "$work/pairs" | median)
    rp=$(awk '{print $2}' "$work/pairs" | median)
    bp=$(awk '{print $4}' "$work/pairs" | median)
    printf '%-14s %5s %12.0f %12.0f %7.2f %10.3f %10.3f\n' "$path" "$2" "$rr" "$br" "$ratio" "$rp" "$bp"
  done
done
