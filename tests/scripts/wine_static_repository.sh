#!/usr/bin/env bash
# The Windows installer under Wine installing from static repositories that
# nginx and python3 -m http.server serve on loopback (plain GET, items
# checked with CNG's SHA-256 against their names), unattended, with no
# display:
#   0. install, update (only the changed file's item is fetched: counted in
#      nginx's access log) and uninstall (the entry's quiet command) of a
#      product nginx serves;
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
source "$root/tests/scripts/lib/nginx.bash"
source "$root/tests/scripts/lib/static_server.bash"
need_windows_demo
require_tools python3 curl nginx
headless_prefix
failed=$((1603 % 256))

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
serve_static "$work/tampered" "$tampered_port"
serve_static "$work/repo/static" "$good_port"

# ---- A product nginx serves, released twice into one tree ----
nginx_port=$(free_port)
nginx_url=http://127.0.0.1:$nginx_port/tools/
mkdir -p "$work/tsrc/Tools"
printf 'tool one\r\n' >"$work/tsrc/Tools/tool.txt"
head -c 150000 /dev/urandom >"$work/tsrc/Tools/data.bin"
printf 'notes\r\n' >"$work/tsrc/Tools/notes.txt"
tools_release() {  # VERSION
  printf 'code: tools\nname: Acme Tools\nversion: %s\npublisher: Acme Ltd\nfileset: tools Tools\n' \
    "$1" >"$work/tsrc/product.txt"
  "$pkatool" release "$work/tsrc/product.txt" --out "$work/trepo" --key "$work/acme.key" --static \
    --server "$nginx_url" >/dev/null || fail "release $1 of the tools"
}
tools_release 1.0
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
$(nginx_config_head "$work/nginx" 1 64 "$work/nginx/access.log")
  server {
    listen 127.0.0.1:$nginx_port;
    location /tools/ { alias $work/trepo/static/; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr" &
pids+=($!)
deadline=$((SECONDS + 300))
until curl -s -f -o /dev/null "${nginx_url}products/tools.lst"; do
  ((SECONDS < deadline)) || fail "no nginx on port $nginx_port: $(cat "$work/nginx/stderr")"
  sleep 0.1
done
item_gets() { grep -c '"GET /tools/items/' "$work/nginx/access.log" || true; }
boot_prefix

# ---- 0. Install, update, uninstall from nginx ----
before=$(item_gets)
quiet_run "$work/tools.log" /location "$(winpath "$work/tools")" /no-start \
  "$(winpath "$work/trepo/internet/tools.desc")"
[[ $status -eq 0 ]] || fail "install from nginx: status $status: $(cat "$work/tools.log"*)"
cmp -s "$work/tools/Tools/data.bin" "$work/tsrc/Tools/data.bin" || fail "data.bin was not installed"
grep -q " verified tools (sequence [0-9]*)" <(tr -d '\r' <"$work/tools.log") ||
  fail "not verified: $(cat "$work/tools.log")"
[[ $(( $(item_gets) - before )) -eq 3 ]] || fail "three items expected: $(cat "$work/nginx/access.log")"

printf 'tool two\r\n' >"$work/tsrc/Tools/tool.txt"
tools_release 1.1
printf '<product code="tools" name="Acme Tools" internet="no" listsrc="%s">\r\n</product>\r\n' \
  "$nginx_url" >"$work/tools-update.pkl"
before=$(item_gets)
quiet_run "$work/tools-update.log" /no-start "$(winpath "$work/tools-update.pkl")"
[[ $status -eq 0 ]] || fail "update from nginx: status $status: $(cat "$work/tools-update.log"*)"
cmp -s "$work/tools/Tools/tool.txt" "$work/tsrc/Tools/tool.txt" || fail "tool.txt was not updated"
[[ $(( $(item_gets) - before )) -eq 1 ]] || fail "only the changed item was to be fetched:
$(tail -n 8 "$work/nginx/access.log")"

# The entry is named after the fileset that carries the uninstall ("tools").
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tools'
quiet_uninstall=$(reg_value "$key" QuietUninstallString)
[[ -n $quiet_uninstall ]] || fail "no uninstall entry"
run_as_system "$quiet_uninstall"
[[ ! -e $work/tools/Tools/tool.txt && ! -e $work/tools/Tools/data.bin ]] ||
  fail "the uninstall left files: $(ls -R "$work/tools")"
[[ -z $(reg_value "$key" QuietUninstallString) ]] || fail "the uninstall entry stays"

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
# nginx serves only the tools; it goes with the mirrors.
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
pids=()
quiet_run "$work/down.log" /location "$(winpath "$work/apps2")" /no-start \
  "$(winpath "$work/repo/internet/acme.desc")"
[[ $status -eq $failed ]] || fail "all down: status $status: $(cat "$work/down.log"*)"
grep -q "none of the 3 repositories could be used; the last failed: " <(tr -d '\r' <"$work/down.log") ||
  fail "no clear message: $(cat "$work/down.log")"
[[ ! -e $work/apps2/App ]] || fail "something was installed"
echo "ok"
