#!/usr/bin/env bash
# A product served as a static repository (pkatool release --static) by web
# servers that know nothing of it: nginx and python3 -m http.server on
# loopback, run as the test user with their configuration in the scratch
# folder.
#   1. install, update (only the changed file's item is fetched: counted in
#      nginx's access log) and uninstall from nginx;
#   1b. a large item whose fetch is killed (kill -9) part-way is continued
#      by the next run from the bytes kept in the item cache: nginx logs a
#      206 for it, and the install is whole;
#   2. the same tree from python3 -m http.server;
#   3. mirrors: the first refuses connections, the second serves a tampered
#      item: the third serves the install, and the log names both failures;
#   4. all three down: the run fails with a clear message and the exit code
#      of a failed run.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/static_server.bash"
source "$root/tests/scripts/lib/nginx.bash"
require_tools nginx python3 curl
require_built "$pkatool"
ok=0 failed=1

# log_has LOG PATTERN: a log line (after its time stamp) matches PATTERN.
log_has() { grep -q "^[0-9-]* [0-9:.]* $2\$" "$1" || fail "no line '$2' in $1:
$(cat "$1")"; }

nginx_port=$(free_port)
python_port=$(free_port)
refused_port=$(free_port)
tampered_port=$(free_port)
nginx_url=http://127.0.0.1:$nginx_port/acme/
python_url=http://127.0.0.1:$python_port/
refused_url=http://127.0.0.1:$refused_port/acme/
tampered_url=http://127.0.0.1:$tampered_port/

# ---- The product, released twice into one repository ----
"$pkatool" keygen "$work/acme" >/dev/null || fail "keygen"
mkdir -p "$work/src/App/doc"
printf 'program one\n' >"$work/src/App/app.bin"
head -c 200000 /dev/urandom >"$work/src/App/data.bin"
printf 'read me\n' >"$work/src/App/doc/readme.txt"
product() {
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$1" \
    >"$work/src/product.txt"
}
release() {  # OUT SERVER...
  local out=$1 args=()
  shift
  for server; do args+=(--server "$server"); done
  "$pkatool" release "$work/src/product.txt" --out "$out" --key "$work/acme.key" --static \
    "${args[@]}" >/dev/null || fail "release into $out"
}
product 1.0
release "$work/repo" "$nginx_url"
release "$work/python" "$python_url"
# A product with one large file that does not compress, in its own tree.
mkdir -p "$work/bigsrc/App"
head -c 4194304 /dev/urandom >"$work/bigsrc/App/big.bin"
printf 'code: big\nname: Big\nversion: 1.0\npublisher: Acme Ltd\nfileset: big App\n' \
  >"$work/bigsrc/product.txt"
"$pkatool" release "$work/bigsrc/product.txt" --out "$work/bigrepo" --key "$work/acme.key" \
  --static --server "http://127.0.0.1:$nginx_port/big/" >/dev/null || fail "release of big"

# ---- nginx serving the tree ----
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
$(nginx_config_head "$work/nginx" 1 64 "$work/nginx/access.log")
  # The large product's whole items come slowly, so that a run can be
  # killed while one is on its way; a range (the rest of one) comes at once.
  map \$http_range \$item_rate { "" 200k; default 0; }
  server {
    listen 127.0.0.1:$nginx_port;
    location /acme/ { alias $work/repo/static/; }
    location /big/ { alias $work/bigrepo/static/; limit_rate \$item_rate; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr" &
pids+=($!)
wait_for_url "${nginx_url}products/acme.lst"
item_gets() { grep -c '"GET /acme/items/' "$work/nginx/access.log" || true; }

# ---- 1. Install, update, uninstall from nginx ----
home=$(hermetic nginx)
location=$home/apps
before=$(item_gets)
quiet "$home" --quiet --no-start --location "$location" --log "$work/install.log" \
  "$work/repo/internet/acme.desc"
expect_status $ok "install from nginx"
cmp -s "$location/App/data.bin" "$work/src/App/data.bin" || fail "data.bin was not installed"
log_has "$work/install.log" "verified acme (sequence [0-9]*)"
[[ $(( $(item_gets) - before )) -eq 3 ]] || fail "three items expected: $(cat "$work/nginx/access.log")"

printf 'program two\n' >"$work/src/App/app.bin"
product 1.1
release "$work/repo" "$nginx_url"
printf '<product code="acme" name="Acme" internet="no" listsrc="%s">\r\n</product>\r\n' \
  "$nginx_url" >"$work/update.pkl"
before=$(item_gets)
quiet "$home" --quiet --no-start --log "$work/update.log" "$work/update.pkl"
expect_status $ok "update from nginx"
grep -qx 'program two' "$location/App/app.bin" || fail "app.bin was not updated"
[[ $(( $(item_gets) - before )) -eq 1 ]] || fail "only the changed item was to be fetched:
$(tail -n 8 "$work/nginx/access.log")"

uninstall=$(find "$home" -name _.pkl -path '*Uninstall*' | head -n 1)
[[ -n $uninstall ]] || fail "no uninstall index"
quiet "$home" --quiet "$uninstall"
expect_status $ok "uninstall"
[[ ! -e $location/App/app.bin ]] || fail "the uninstall left app.bin"

# ---- 1b. A large item killed part-way is continued ----
home=$(hermetic big)
use_home "$home"
# No timeout in between: the kill must reach the installer itself.
"${home_env[@]}" "$updater" --quiet --no-start --location "$home/apps" \
  --log "$work/big-killed.log" "$work/bigrepo/internet/big.desc" </dev/null >"$work/out" 2>&1 &
big_pid=$!
pids+=("$big_pid")
# Killed once the item's partial file holds some of its bytes.
partial_found() { [[ -n $(find "$home" -name '*.partial' -size +64k 2>/dev/null) ]]; }
wait_for partial_found || fail "no partial item appeared: $(cat "$work/out" "$work/big-killed.log")"
kill -KILL "$big_pid"
wait "$big_pid" 2>/dev/null || true
unset 'pids[-1]' 
kept=$(find "$home" -name '*.partial' -printf '%s\n')
[[ -n $kept ]] || fail "the partial item did not survive the kill"
quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/big.log" \
  "$work/bigrepo/internet/big.desc"
expect_status $ok "install after the kill"
cmp -s "$home/apps/App/big.bin" "$work/bigsrc/App/big.bin" || fail "big.bin is not whole"
grep -q '"GET /big/items/[0-9a-f]*/[0-9a-f]* HTTP/1.0" 206 ' "$work/nginx/access.log" ||
  fail "the item was not continued with a range: $(grep /big/ "$work/nginx/access.log")"
grep -q "the fetch of item /App/big.bin continues at byte " "$work/big.log" ||
  fail "the continuation is not logged: $(cat "$work/big.log")"
[[ -z $(find "$home" -name '*.partial') ]] || fail "the partial item is left"

# ---- 2. The same tree from python3 -m http.server ----
serve_static "$work/python/static" "$python_port"
home=$(hermetic python)
quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/python-install.log" \
  "$work/python/internet/acme.desc"
expect_status $ok "install from python3 -m http.server"
cmp -s "$home/apps/App/data.bin" "$work/src/App/data.bin" || fail "data.bin from python"

# ---- 3. Mirrors: refused, tampered, good ----
release "$work/mirrors" "$refused_url" "$tampered_url" "$nginx_url"
cp -a "$work/mirrors/static" "$work/tampered"
# The tampered mirror is the mirrors' release (its list names all three);
# the item of data.bin holds other bytes of the same length.
item=$(awk '$4 == "/App/data.bin" { print $2 }' "$work/tampered/archives/acme-1.1.idx")
[[ -n $item ]] || fail "no item of data.bin in the index"
file=$work/tampered/items/${item:0:2}/$item
printf 'X' | dd of="$file" bs=1 seek=1000 conv=notrunc status=none
serve_static "$work/tampered" "$tampered_port"
home=$(hermetic mirrors)
quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/mirrors.log" \
  "$work/mirrors/internet/acme.desc"
expect_status $ok "install through the mirrors"
cmp -s "$home/apps/App/data.bin" "$work/src/App/data.bin" || fail "data.bin through the mirrors"
grep -q "the repository $refused_url failed (" "$work/mirrors.log" ||
  fail "the refused mirror is not logged: $(cat "$work/mirrors.log")"
grep -q "the repository $tampered_url failed (the item of /App/data.bin holds other bytes" \
  "$work/mirrors.log" || fail "the tampered mirror is not logged: $(cat "$work/mirrors.log" "$work/http-$tampered_port.log")"

# ---- 4. All three down ----
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
pids=()
home=$(hermetic down)
quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/down.log" \
  "$work/mirrors/internet/acme.desc"
expect_status $failed "all mirrors down"
grep -q "none of the 3 repositories could be used; the last failed: " <<<"$(cat "$work/err" "$work/down.log")" ||
  fail "no clear message: $(cat "$work/err" "$work/down.log")"
grep -q " exit code 1 " "$work/down.log" || fail "no exit code in the log: $(cat "$work/down.log")"
[[ ! -e $home/apps/App ]] || fail "something was installed"
echo "ok"
