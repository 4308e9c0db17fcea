#!/usr/bin/env bash
# The HTTP client against curl: both fetch the same 256 MiB file from lighttpd
# on 127.0.0.1, alternately, in one run; the client hands every block to a
# main-thread listener that discards it, curl writes to /dev/null. Prints the
# median and the worst wall time of RUNS runs each (default 11, at least 9),
# their ratios (goals: median <= 1.2, worst <= 1.5) and both peak memories.
# Exits non-zero when a fetch fails, not when a goal is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-11}
(( runs >= 9 )) || { echo "RUNS must be at least 9" >&2; exit 2; }
build="$root/build/bench"
[[ -f "$build/build.ninja" ]] || cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DORVA_BENCH=ON -DORVA_TESTS=OFF >/dev/null
cmake --build "$build" --target http_fetch_bench -- -j2 >/dev/null
client="$build/http_fetch_bench"
for tool in /usr/sbin/lighttpd curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/www"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/error.log"
mimetype.assign = ( "" => "application/octet-stream" )
CONF
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" &
pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break || sleep 0.05
done
url="http://127.0.0.1:$port/big.bin"

# One timed run: prints "seconds peak_kib". The wall time comes from the
# shell's microsecond clock (/usr/bin/time's is in hundredths, too coarse
# for runs of a tenth of a second); /usr/bin/time gives the peak memory.
measure() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v m="$(cat "$work/time")" 'BEGIN { printf "%.3f %d\n", e - s, m }'
}

: >"$work/client.times"; : >"$work/curl.times"
peak_client=0; peak_curl=0
for run in $(seq "$runs"); do
  read -r tc mc < <(measure curl -s -o /dev/null "$url")
  read -r t m < <(measure "$client" "$url")
  echo "$tc" >>"$work/curl.times"
  echo "$t" >>"$work/client.times"
  (( mc > peak_curl )) && peak_curl=$mc
  (( m > peak_client )) && peak_client=$m
  echo "run $run: curl ${tc}s, client ${t}s ($(cat "$work/out"))"
done

# median and worst of a file of times
stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'; }
read -r median_client worst_client < <(stats "$work/client.times")
read -r median_curl worst_curl < <(stats "$work/curl.times")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "256 MiB over loopback, $runs runs each:"
printf '         %8s %8s\n' median worst
printf 'client   %7ss %7ss\n' "$median_client" "$worst_client"
printf 'curl     %7ss %7ss\n' "$median_curl" "$worst_curl"
printf 'ratio    %8s %8s   (goals: median <= 1.2, worst <= 1.5)\n' \
  "$(ratio "$median_client" "$median_curl")" "$(ratio "$worst_client" "$worst_curl")"
echo "peak memory: client ${peak_client} KiB, curl ${peak_curl} KiB"
