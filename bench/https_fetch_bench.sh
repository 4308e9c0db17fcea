#!/usr/bin/env bash
# The installer's own https client against curl: both fetch the same item
# record of 256 MiB (MIB) from the package server, a CGI program under
# lighttpd speaking TLS on 127.0.0.1 with a certificate from the test
# authority (tests/scripts/lib/make_test_pki.sh), alternately, in one run.
# The installer side is the real program installing a product whose only
# file is that record (see bench/lib/fetch_pair.bash); curl POSTs the same
# request and writes the reply to a file. Prints the median and the worst of
# RUNS runs each (default 5): the installer's whole run, its logged
# transfer, curl, and the ratios (goal: the installer <= 1.2 x curl).
# Exits non-zero when a fetch fails, not when the goal is missed.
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
# Both sides go to the server directly.
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d "${TMPDIR:-/tmp}/https-fetch-bench-XXXXXX")
pids=()
fail() {
  echo "https_fetch_bench: $*" >&2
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
for tool in "$lighttpd" curl openssl python3; do
  command -v "$tool" >/dev/null || fail "missing: $tool (scripts/setup.sh installs it)"
done
[[ -r /usr/lib/lighttpd/mod_openssl.so ]] || fail "lighttpd's mod_openssl is missing: scripts/setup.sh installs it"

source "$root/bench/lib/timing.bash"
source "$root/bench/lib/fetch_pair.bash"
source "$root/tests/scripts/lib/pkgserver.bash"

mkdir -p "$work/pki"
bash "$root/tests/scripts/lib/make_test_pki.sh" "$work/pki" >"$work/pki.log" 2>&1 ||
  fail "no test certificates: $(cat "$work/pki.log")"
fetch_product
start_lighttpd_cgi "$work/site" "$work/pki/good"
url="https://127.0.0.1:$lport/tollan/cgi-bin/package.pl"
fetch_capture "$url"
fetch_pair "https, $fetch_mib MiB" "$url" "" ""
