#!/usr/bin/env bash
# The Windows installer under Wine installing from static repositories that
# python3 -m http.server serves on loopback (plain GET, items checked with
# CNG's SHA-256 against their names), unattended, with no display:
#   1. three mirrors: the first refuses connections, the second serves a
#      tampered item; the install comes from the third, and the log names
#      both failures;
#   2. all three down: the run fails with a clear message.
# Wine hands a Windows exit code to Linux modulo 256 (1603 arrives as 67).
# Uses build/win32 and pkatool of $ORVA_BUILD (default build/asan); builds
# nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo
require_tools python3 curl
headless_prefix
failed=$((1603 % 256))

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
serve() {  # FOLDER PORT
  (cd "$1" && exec python3 -m http.server --bind 127.0.0.1 "$2") >"$work/http-$2.log" 2>&1 &
  pids+=($!)
  local deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    curl -s -f -o /dev/null "http://127.0.0.1:$2/products/acme.lst" && return 0
    sleep 0.1
  done
  fail "no server on port $2"
}
refused_url=http://127.0.0.1:$(free_port)/
tampered_port=$(free_port)
good_port=$(free_port)

"$pkatool" keygen "$work/acme" >/dev/null || fail "keygen"
mkdir -p "$work/src/App/doc"
printf 'program\r\n' >"$work/src/App/app.txt"
head -c 200000 /dev/urandom >"$work/src/App/data.bin"
printf 'read me\r\n' >"$work/src/App/doc/readme.txt"
printf 'code: acme\nname: Acme\nversion: 1.0\npublisher: Acme Ltd\nfileset: acme App\n' \
  >"$work/src/product.txt"
"$pkatool" release "$work/src/product.txt" --out "$work/repo" --key "$work/acme.key" --static \
  --server "$refused_url" --server "http://127.0.0.1:$tampered_port/" \
  --server "http://127.0.0.1:$good_port/" >/dev/null || fail "release"
cp -a "$work/repo/static" "$work/tampered"
item=$(awk '$4 == "/App/data.bin" { print $2 }' "$work/tampered/archives/acme-1.0.idx")
[[ -n $item ]] || fail "no item of data.bin in the index"
printf 'X' | dd of="$work/tampered/items/${item:0:2}/$item" bs=1 seek=1000 conv=notrunc status=none
serve "$work/tampered" "$tampered_port"
serve "$work/repo/static" "$good_port"
boot_prefix

# ---- 1. Mirrors ----
quiet_run "$work/install.log" /location "$(winpath "$work/apps")" /no-start \
  "$(winpath "$work/repo/internet/acme.desc")"
[[ $status -eq 0 ]] || fail "install through the mirrors: status $status: $(cat "$work/install.log"*)"
cmp -s "$work/apps/App/data.bin" "$work/src/App/data.bin" || fail "data.bin was not installed"
log=$(tr -d '\r' <"$work/install.log")
grep -q " verified acme (sequence [0-9]*)\$" <<<"$log" || fail "not verified: $log"
grep -q "the repository $refused_url failed (" <<<"$log" || fail "the refused mirror: $log"
grep -q "the repository http://127.0.0.1:$tampered_port/ failed (the item of /App/data.bin holds other bytes" \
  <<<"$log" || fail "the tampered mirror: $log"

# ---- 2. All down ----
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
pids=()
quiet_run "$work/down.log" /location "$(winpath "$work/apps2")" /no-start \
  "$(winpath "$work/repo/internet/acme.desc")"
[[ $status -eq $failed ]] || fail "all down: status $status: $(cat "$work/down.log"*)"
grep -q "none of the 3 repositories could be used; the last failed: " <(tr -d '\r' <"$work/down.log") ||
  fail "no clear message: $(cat "$work/down.log")"
[[ ! -e $work/apps2/App ]] || fail "something was installed"
echo "ok"
