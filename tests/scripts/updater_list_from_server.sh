#!/usr/bin/env bash
# The installer fetches a product's list from the package server, as a ".desc"
# whose product names a list source asks: one handshake, the list, and the
# closing command when it quits. With the server down it asks whether to try
# again; answered Yes once the server is back, the fetch succeeds.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
pkgserver=$build/pkgserver
[[ -x $pkgserver ]] || fail "not built: $pkgserver"

# A repository of one product with one archive.
mkdir -p "$work/src/Demo" "$work/repo/archives" "$work/repo/products"
printf 'hello\n' >"$work/src/Demo/readme.txt"
"$pkatool" pack "$work/src/Demo" -o "$work/repo/archives/demo.pka" --code demo --name Demo \
  --version 1.0 >/dev/null
printf 'code: demo\nname: Demo\nversion: 1.0\nattrs: install_name="Demo Product"\narchive: demo\n' \
  >"$work/repo/products/demo.txt"

source "$(dirname "$0")/lib/pkgserver.bash"
# start_server PORT: the server on 127.0.0.1 (0: any port), started once it
# says it listens; sets $port, logs to $work/standalone.log.
start_server() {
  standalone_port=$1 start_standalone --repo "$work/repo"
}
stop_server() {
  kill "$standalone_pid" 2>/dev/null || true
  wait "$standalone_pid" 2>/dev/null || true
}

desc_for() {
  printf '<product code="demo" name="Demo" version="1.0" listsrc="http://127.0.0.1:%s/tollan/cgi-bin/package.pl">\n</product>\n' "$1" \
    >"$work/demo.desc"
}

# 1. The server is up: the fetched list is processed in place of the .desc.
start_server 0
desc_for "$port"
home=$(hermetic fetch)
run_updater "$home" 'Exit\n' "$work/demo.desc"
expect_line "$out" "Getting list of files..."
expect_line "$out" "Searching for installed components..."
[[ $status -eq 0 ]] || fail "fetch: status $status"
log=$(cat "$work/standalone.log")
[[ $(grep -c '^cmd=20 ' <<<"$log") -eq 1 ]] || fail "one handshake expected:
$log"
grep -q '^cmd=1 .*-> 0$' <<<"$log" || fail "no list request: $log"
grep -q '^cmd=21 ' <<<"$log" || fail "no closing command: $log"
stop_server

# 2. The server is down: the retry box; Yes after it is back succeeds (the
# server's log starts afresh when it starts again).
desc_for "$port"  # the port that is free now
home=$(hermetic retry)
start_fed_updater "$home" "$work/demo.desc"
for _ in $(seq 200); do
  grep -q "Would you like to try again?" "$work/out" && break
  sleep 0.1
done
grep -q "^Unable to connect to the internet - " "$work/out" || fail "no retry box:
$(cat "$work/out")"
start_server "$port"
feed_line "Yes"
wait_for_output "Searching for installed components..."
feed_line "Exit"
finish_fed_updater
expect_line "$out" "Searching for installed components..."
grep -q '^cmd=1 .*-> 0$' "$work/standalone.log" || fail "no list request after Yes"
echo "ok"
