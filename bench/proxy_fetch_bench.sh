#!/usr/bin/env bash
# The installer against curl through a real proxy: tinyproxy on 127.0.0.1 in
# front of the package server, a CGI program under lighttpd, both fetching
# the same item record of 256 MiB (MIB) alternately in one run:
#   1. plain http, the request in absolute form to the proxy
#      (Updater --proxy URL against curl -x URL);
#   2. https through the proxy's tunnel (CONNECT), the server's certificate
#      from the test authority (tests/scripts/lib/make_test_pki.sh).
# The installer side is the real program installing a product whose only
# file is that record (see bench/lib/fetch_pair.bash); curl POSTs the same
# request and writes the reply to a file. Prints the median and the worst of
# RUNS runs each (default 5): the installer's whole run, its logged
# transfer, curl, and the ratios (goal: the installer <= 1.2 x curl).
# Exits non-zero when a fetch fails or the proxy saw no tunnel, not when the
# goal is missed.
#
# BUILD names the build folder (default build/native, built here when
# missing); the scratch space (about 4 x MIB) is under TMPDIR and removed at
# the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m -- "${BUILD:-$root/build/native}")
if [[ ! -f $build/build.ninja ]]; then bash "$root/scripts/build.sh" native >/dev/null; fi
cmake --build "$build" --target Updater pkatool pkgserver >/dev/null
lighttpd=/usr/sbin/lighttpd
pkgserver=$build/pkgserver
# Only the proxy named here is used, by both sides.
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d "${TMPDIR:-/tmp}/proxy-fetch-bench-XXXXXX")
pids=()
fail() {
  echo "proxy_fetch_bench: $*" >&2
  exit 1
}
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
for tool in "$lighttpd" /usr/bin/tinyproxy curl openssl python3; do
  command -v "$tool" >/dev/null || fail "missing: $tool (scripts/setup.sh installs it)"
done
[[ -r /usr/lib/lighttpd/mod_openssl.so ]] || fail "lighttpd's mod_openssl is missing: scripts/setup.sh installs it"

source "$root/bench/lib/timing.bash"
source "$root/bench/lib/fetch_pair.bash"
source "$root/tests/scripts/lib/pkgserver.bash"
source "$root/tests/scripts/lib/tinyproxy.bash"

mkdir -p "$work/pki"
bash "$root/tests/scripts/lib/make_test_pki.sh" "$work/pki" >"$work/pki.log" 2>&1 ||
  fail "no test certificates: $(cat "$work/pki.log")"
fetch_product
# Two servers on one repository: one in the clear, one over TLS.
start_lighttpd_cgi "$work/site"
http_url="http://127.0.0.1:$lport/tollan/cgi-bin/package.pl"
start_lighttpd_cgi "$work/site" "$work/pki/good"
https_port=$lport
https_url="https://127.0.0.1:$https_port/tollan/cgi-bin/package.pl"
start_tinyproxy bench
proxy=http://127.0.0.1:$proxy_port
fetch_capture "$https_url"

fetch_pair "http through the proxy, $fetch_mib MiB" "$http_url" "--proxy $proxy" "-x $proxy"
grep -q "POST $http_url" "$work/bench.proxy.log" || fail "the proxy saw no request: $(cat "$work/bench.proxy.log")"
fetch_pair "https through CONNECT, $fetch_mib MiB" "$https_url" "--proxy $proxy" "-x $proxy"
grep -q "CONNECT 127.0.0.1:$https_port " "$work/bench.proxy.log" || fail "the proxy opened no tunnel: $(cat "$work/bench.proxy.log")"
