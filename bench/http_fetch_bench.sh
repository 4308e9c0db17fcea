#!/usr/bin/env bash
# The HTTP client against curl: both fetch the same 256 MiB file from lighttpd
# on 127.0.0.1, side by side in one run; the client hands every block to a
# main-thread listener that discards it, curl writes to /dev/null. Prints the
# best of five runs each, the time ratio (goal <= 1.5) and the client's peak
# memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
[[ -f "$build/build.ninja" ]] || cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DORVA_BENCH=ON -DORVA_TESTS=OFF >/dev/null
cmake --build "$build" --target http_fetch_bench -- -j2 >/dev/null
client="$build/http_fetch_bench"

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

# One timed run: prints "seconds peak_kib".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  cat "$work/time"
}

best_curl=999999; best_client=999999; peak_client=0; peak_curl=0
for run in 1 2 3 4 5; do
  read -r tc m < <(measure curl -s -o /dev/null "$url")
  awk -v t="$tc" -v b="$best_curl" 'BEGIN { exit !(t < b) }' && best_curl=$tc
  (( m > peak_curl )) && peak_curl=$m
  read -r t m < <(measure "$client" "$url")
  awk -v t="$t" -v b="$best_client" 'BEGIN { exit !(t < b) }' && best_client=$t
  (( m > peak_client )) && peak_client=$m
  echo "run $run: curl ${tc}s, client ${t}s ($(cat "$work/out"))"
done
ratio=$(awk -v a="$best_client" -v b="$best_curl" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
echo "256 MiB over loopback: client ${best_client}s, curl ${best_curl}s, ratio ${ratio} (goal <= 1.5)"
echo "peak memory: client ${peak_client} KiB, curl ${peak_curl} KiB"
