#!/usr/bin/env bash
# The package server under load, standing alone and as a CGI program under
# lighttpd, measured with pkgload (tools/pkgload): clients at once, each
# fetching item records one after another on new connections, every record
# verified. The repository, the servers and the checks are those of
# tests/scripts/pkgserver_load.sh, run here at bench size: by default 64
# clients x 200 fetches against `pkgserver --threads 8`, and 16 x 50 through
# lighttpd (one server process per request). Prints both side by side.
# Then the standalone server again with SLOW (default 1100) connections that
# each send one byte of a head and hang, beside one client's fetches.
# Exits non-zero when a request fails, a record does not verify or a check of
# the load script fails; speed has no pass mark.
#
# STANDALONE and CGI ("CLIENTS FETCHES") change the sizes; ORVA_BUILD names
# an already configured build folder to use instead of build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
standalone=${STANDALONE:-64 200}
cgi=${CGI:-16 50}
build=$(realpath -m -- "${ORVA_BUILD:-$root/build/bench}")
if [[ ! -f $build/build.ninja ]]; then
  [[ -z ${ORVA_BUILD:-} ]] || { echo "not configured: $build" >&2; exit 1; }
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVA_BENCH=ON \
    -DORVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target pkatool pkgserver pkgload -- -j2 >/dev/null

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
status=0
ORVA_BUILD=$build PKGLOAD_STANDALONE=$standalone PKGLOAD_CGI=$cgi PKGLOAD_RESULTS=$results \
  bash "$root/tests/scripts/pkgserver_load.sh" >"$results/log" 2>&1 || status=$?
if [[ ! -f $results/standalone.txt || ! -f $results/cgi.txt ]]; then
  cat "$results/log" >&2
  exit 1
fi

# figure FILE NAME: the value of the "NAME: value" line of a pkgload report.
figure() { sed -n "s|^$2: ||p" "$1"; }
s=$results/standalone.txt
c=$results/cgi.txt
figure "$s" list
printf '%-14s %16s %16s\n' "" "standalone" "lighttpd CGI"
printf '%-14s %16s %16s\n' "server" "--threads 8" "process/request"
for name in clients requests errors seconds requests/s MiB/s "median ms" "p99 ms"; do
  printf '%-14s %16s %16s\n' "$name" "$(figure "$s" "$name")" "$(figure "$c" "$name")"
done
# Both runs passed, a later check did not: the figures stand, the fault is
# reported.
if ((status != 0)); then
  grep '^FAIL' "$results/log" >&2
  exit 1
fi

# Slow clients: SLOW connections (default 1100, spread over loopback client
# addresses, 20 to each, under the limit per address) each send one byte of
# a request head and hang. pkgload's fetches beside them should take about
# as long as without them, well under a second each. The server gets a long
# head deadline here so that the connections stay for the whole run.
slow=${SLOW:-1100}
mkdir -p "$results/src/App" "$results/repo/archives" "$results/repo/products"
head -c 200000 /dev/urandom >"$results/src/App/data.bin"
"$build/pkatool" pack "$results/src/App" -o "$results/repo/archives/slow-main.pka" --code slow \
  --name Slow --version 1.0 >/dev/null
printf 'code: slow\nname: Slow\nversion: 1.0\narchive: slow-main\n' \
  >"$results/repo/products/slow.txt"
mkfifo "$results/server.pipe"
"$build/pkgserver" --repo "$results/repo" --port 0 --head-timeout 600 \
  >"$results/server.pipe" 2>"$results/server.log" &
server=$!
read -r line <"$results/server.pipe" || true
port=${line#listening on }
if [[ ! $port =~ ^[0-9]+$ ]]; then
  echo "pkgserver did not start: $(cat "$results/server.log")" >&2
  exit 1
fi
# The holder prints one line once every connection is open and holds them
# until its input ends.
mkfifo "$results/holder.in" "$results/holder.out"
python3 - "$port" "$slow" <"$results/holder.in" >"$results/holder.out" <<'PY' &
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for i in range(count):
    s = socket.socket()
    s.bind(("127.0.%d.%d" % (1 + (i // 20) // 250, (i // 20) % 250 + 1), 0))
    s.connect(("127.0.0.1", port))
    s.send(b"P")
    held.append(s)
print("held %d" % len(held), flush=True)
sys.stdin.read()
PY
holder=$!
exec {hold}>"$results/holder.in"
read -r held <"$results/holder.out" || true
fetched=1
timeout 600 "$build/pkgload" --url "http://127.0.0.1:$port/tollan/cgi-bin/package.pl" \
  --product slow --clients 1 --fetches 50 >"$results/slow.txt" 2>"$results/slow.err" || fetched=0
exec {hold}>&-
wait "$holder" || true
kill "$server"
wait "$server" || true
echo
echo "beside $held slow connections (held: --head-timeout 600):"
for name in requests errors "median ms" "p99 ms"; do
  printf '%-14s %16s\n' "$name" "$(figure "$results/slow.txt" "$name")"
done
if ((fetched == 0)); then
  cat "$results/slow.err" >&2
  exit 1
fi
