#!/usr/bin/env bash
# The package server under load, standing alone and as a CGI program under
# lighttpd, measured with pkgload (tools/pkgload): clients at once, each
# fetching item records one after another on new connections, every record
# verified. The repository, the servers and the checks are those of
# tests/scripts/pkgserver_load.sh, run here at bench size: by default 64
# clients x 200 fetches against `pkgserver --threads 8`, and 16 x 50 through
# lighttpd (one server process per request). Prints both side by side.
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
