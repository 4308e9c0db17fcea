#!/usr/bin/env bash
# Delta updates end to end through the real programs: a product is released
# twice by pkatool release into one folder (version 1.0, then 1.1 with
# --previous that folder, a root in it, so the release metadata is signed
# and names the manifests with patches), version 1.0 is installed from its
# disc in a hermetic HOME and updated quietly:
#   1. from pkgserver on the release folder: the two changed files are made
#      from their patches (the log says so), the server was asked for the
#      manifest with patches and for both patches and never for those
#      files' items, and the installed files are version 1.1's;
#   2. from pkgserver after a patch was tampered with in place (bytes
#      changed, same name): that file comes whole, the other from its
#      patch, and the files are right;
#   3. from nginx serving the release's static tree: as 1, counted in
#      nginx's access log;
#   4. from nginx after the static tree's patch was tampered with: as 2;
#   5. a third release, 1.2, changing the program again: version 1.0
#      updated to it from pkgserver makes the program from the patch whose
#      base is 1.0's (the .psig holds one per earlier version) and the text
#      from its 1.0 patch, which the new release shares with 1.1's;
#   6. a manifest with patches signed by another key (the same versions
#      released by another publisher key, its .psig put in the publisher's
#      folder; releases without a root, so that only the key decides): it
#      is refused, the log says so, and the files come whole.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$root/tests/scripts/lib/nginx.bash"
pkgserver=$build/pkgserver
require_built "$pkatool" "$pkgserver"
require_tools xdelta3 nginx curl
source "$(dirname "$0")/lib/pkgserver.bash"
source "$(dirname "$0")/lib/delta.bash"
ok=0

# log_has LOG PATTERN: a log line (after its time stamp) matches PATTERN.
log_has() { grep -q "^[0-9-]* [0-9:.]* $2\$" "$1" || fail "no line '$2' in $1:
$(cat "$1")"; }

nginx_port=$(free_port)
nginx_url=http://127.0.0.1:$nginx_port/acme/
rel=$work/rel

# ---- The publisher: keys, a root, two releases ----
for key in acme root targets online; do "$pkatool" keygen "$work/$key" >/dev/null || fail "keygen"; done
mkdir -p "$rel"
"$pkatool" root init --keys "$work/root.key" --threshold 1 --targets-key "$work/targets.key" \
  --timestamp-key "$work/online.key" "$rel" >/dev/null || fail "root init"
# Version 1.0 (lib/delta.bash) and one file that stays as it is.
delta_product "$work/src"
printf 'read me\n' >"$work/src/App/readme.txt"
sequence=100
release() {  # VERSION [OPTIONS...]
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$1" \
    >"$work/src/product.txt"
  shift
  sequence=$((sequence + 1))
  "$pkatool" release "$work/src/product.txt" --out "$rel" --key "$work/acme.key" --static \
    --server "$nginx_url" --targets-key "$work/targets.key" --timestamp-key "$work/online.key" \
    --sequence "$sequence" "$@" >"$work/release.out" 2>&1 || fail "release: $(cat "$work/release.out")"
}
release 1.0
# The disc of version 1.0 as a user keeps it: the next release replaces
# the folder's offline copy.
cp -a "$rel/offline" "$work/disc-1"
cp -a "$work/src/App" "$work/v1"

# Version 1.1: edits inside both files.
delta_change "$work/src"
cp -a "$work/src/App" "$work/v2"
release 1.1 --previous "$rel"
grep -q '^patches for acme: 2 of 2 changed files, ' "$work/release.out" ||
  fail "not both changed files have patches: $(cat "$work/release.out")"
psig=$rel/archives/acme-1.1.psig
grep -q '"archives/acme-1.1.psig"' "$rel/metadata/targets.json" ||
  fail "the targets do not name the manifest with patches: $(cat "$rel/metadata/targets.json")"
# patch_of KEY: the hash of the patch of the file with the path key KEY.
patch_of() {
  local hash
  hash=$(patch_lines "$1" 3 "$psig")
  [[ $hash =~ ^[0-9a-f]{64}$ ]] || fail "no single patch of $1 in $psig: $(cat "$psig")"
  echo "$hash"
}
app_patch=$(patch_of /App/app.bin)
data_patch=$(patch_of "$data_key")
# What the installer takes a patch for: raw VCDIFF bytes named by their
# SHA-256, from the data whose SHA-256 the earlier release's manifest
# states to the data this release's states.
for hash in "$app_patch" "$data_patch"; do
  for tree in "$rel" "$rel/static"; do
    file=$tree/patches/${hash:0:2}/$hash
    [[ $(sha256sum <"$file" | cut -d' ' -f1) == "$hash" ]] || fail "the patch $file is not named by its SHA-256"
    [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' ') == d6c3c400 ]] || fail "the patch $file is not VCDIFF"
  done
done
# file_hash MANIFEST KEY: the data hash a file line states.
file_hash() {
  awk -v key="$2" '$1 == "file" { rest = $0; for (i = 1; i <= 5; i++) sub(/^[^ ]* /, "", rest)
    if (rest == key) print $2 }' "$1"
}
for key in /App/app.bin "$data_key"; do
  [[ $(patch_lines "$key" 2 "$psig") == $(file_hash "$rel/archives/acme-1.0.sig" "$key") &&
     $(patch_lines "$key" 5 "$psig") == $(file_hash "$rel/archives/acme-1.1.sig" "$key") &&
     $(file_hash "$rel/archives/acme-1.1.sig" "$key") == $(sha256sum <"$work/v2${key#/App}" | cut -d' ' -f1) ]] ||
    fail "the patch of $key does not go from 1.0's data to 1.1's: $(cat "$psig")"
done

# update NAME LISTSRC: installs version 1.0 from its disc $disc in a new
# home, then updates it from LISTSRC; the update's log is $work/NAME.log,
# the installed files must be those in $expected, signed with $sequence.
expected=$work/v2
disc=$work/disc-1
update() {
  local name=$1 listsrc=$2 home
  home=$(hermetic "$name")
  quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/$name-install.log" \
    "$disc/acme.desc"
  expect_status $ok "install of version 1.0 ($name): $(cat "$work/$name-install.log")"
  printf '<product code="acme" name="Acme" internet="no" listsrc="%s">\r\n</product>\r\n' \
    "$listsrc" >"$work/$name.pkl"
  quiet "$home" --quiet --no-start --log "$work/$name.log" "$work/$name.pkl"
  expect_status $ok "update ($name): $(cat "$work/$name.log")"
  diff -r "$expected" "$home/apps/App" >/dev/null || fail "the installed files are not $expected ($name)"
  log_has "$work/$name.log" "verified acme (sequence $sequence)"
}

# ---- 1. From pkgserver: both changed files from their patches ----
start_standalone --repo "$rel"
server_url=http://127.0.0.1:$port/tollan/cgi-bin/package.pl
update served "$server_url"
grep -q "release metadata from .* verified" "$work/served.log" ||
  fail "the release metadata was not verified: $(cat "$work/served.log")"
for key in /App/app.bin "$data_key"; do
  log_has "$work/served.log" "made $key from a patch of the installed file ([0-9]* bytes fetched instead of [0-9]*)"
done
for key in /App/app.bin "$data_escaped"; do
  ! grep -qF "key=$key " "$work/standalone.log" || fail "the item of $key was asked for: $(cat "$work/standalone.log")"
done
grep -q "cmd=5 archive=acme-1.1 -> 0" "$work/standalone.log" ||
  fail "the manifest with patches was not asked for: $(cat "$work/standalone.log")"
for hash in "$app_patch" "$data_patch"; do
  grep -q "cmd=4 patch=$hash -> 0" "$work/standalone.log" ||
    fail "the patch $hash was not asked for: $(cat "$work/standalone.log")"
done

# ---- 2. From pkgserver, the program's patch tampered with ----
tamper "$rel/patches/${app_patch:0:2}/$app_patch"
: >"$work/standalone.log"
update served-tampered "$server_url"
log_has "$work/served-tampered.log" \
  "no patch used for /App/app.bin: the patch that arrived is not the one signed; fetching the whole file"
log_has "$work/served-tampered.log" "made $data_key from a patch of the installed file .*"
grep -q "key=/App/app.bin -> 0" "$work/standalone.log" ||
  fail "the program was not fetched whole: $(cat "$work/standalone.log")"
kill "$standalone_pid" && wait "$standalone_pid" 2>/dev/null || true

# ---- 3. From nginx serving the static tree ----
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
$(nginx_config_head "$work/nginx" 1 64 "$work/nginx/access.log")
  server {
    listen 127.0.0.1:$nginx_port;
    location /acme/ { alias $rel/static/; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr" &
pids+=($!)
deadline=$((SECONDS + 300))
until curl -s -f -o /dev/null "${nginx_url}products/acme.lst"; do
  ((SECONDS < deadline)) || fail "no nginx at $nginx_url: $(cat "$work/nginx/stderr" "$work/nginx/error.log")"
  sleep 0.1
done
# item_of KEY: the static tree's item of the file with the path key KEY.
item_of() {
  local item
  item=$(awk -v key="$1" '$1 == "item" { rest = $0; for (i = 1; i <= 3; i++) sub(/^[^ ]* /, "", rest)
    if (rest == key) print $2 }' "$rel/static/archives/acme-1.1.idx")
  [[ -n $item ]] || fail "no item of $1 in the index"
  echo "items/${item:0:2}/$item"
}
app_item=$(item_of /App/app.bin)
data_item=$(item_of "$data_key")
update static "$nginx_url"
grep -q "release metadata from $nginx_url verified" "$work/static.log" ||
  fail "the static tree's release metadata was not verified: $(cat "$work/static.log")"
for key in /App/app.bin "$data_key"; do
  log_has "$work/static.log" "made $key from a patch of the installed file ([0-9]* bytes fetched instead of [0-9]*)"
done
for path in archives/acme-1.1.psig "patches/${app_patch:0:2}/$app_patch" "patches/${data_patch:0:2}/$data_patch"; do
  grep -q "\"GET /acme/$path HTTP/1.[01]\" 200 " "$work/nginx/access.log" ||
    fail "$path was not asked for: $(cat "$work/nginx/access.log")"
done
for path in "$app_item" "$data_item"; do
  ! grep -q "GET /acme/$path " "$work/nginx/access.log" ||
    fail "the item $path was asked for: $(cat "$work/nginx/access.log")"
done

# ---- 4. From nginx, the static tree's program patch tampered with ----
tamper "$rel/static/patches/${app_patch:0:2}/$app_patch"
: >"$work/nginx/access.log"
update static-tampered "$nginx_url"
log_has "$work/static-tampered.log" \
  "no patch used for /App/app.bin: the patch that arrived is not the one signed; fetching the whole file"
log_has "$work/static-tampered.log" "made $data_key from a patch of the installed file .*"
grep -q "\"GET /acme/$app_item HTTP/1.[01]\" 200 " "$work/nginx/access.log" ||
  fail "the program was not fetched whole: $(cat "$work/nginx/access.log")"

# ---- 5. Version 1.0 updated to 1.2 by the patches from its own data ----
head -c 64 /dev/urandom | dd of="$work/src/App/app.bin" bs=1 seek=20000 conv=notrunc status=none
cp -a "$work/src/App" "$work/v3"
expected=$work/v3
release 1.2 --previous "$rel"
psig=$rel/archives/acme-1.2.psig
[[ $(grep -c ' /App/app.bin$' <(grep '^patch ' "$psig")) -eq 2 ]] ||
  fail "the program has not one patch per earlier version: $(cat "$psig")"
[[ $(patch_lines "$data_key" 3 "$psig") == "$data_patch" ]] ||
  fail "the text's patch from 1.0 is not the one 1.1 made: $(cat "$psig")"
app_base=$(file_hash "$rel/archives/acme-1.0.sig" /App/app.bin)
app_patch=$(awk -v base="$app_base" '$1 == "patch" && $2 == base && $6 == "/App/app.bin" { print $3 }' "$psig")
[[ -n $app_patch ]] || fail "no patch of the program from 1.0's data: $(cat "$psig")"
start_standalone --repo "$rel"
update skipped "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
for key in /App/app.bin "$data_key"; do
  log_has "$work/skipped.log" "made $key from a patch of the installed file ([0-9]* bytes fetched instead of [0-9]*)"
done
grep -q "cmd=4 patch=$app_patch -> 0" "$work/standalone.log" ||
  fail "the program's patch from 1.0 was not asked for: $(cat "$work/standalone.log")"
kill "$standalone_pid" && wait "$standalone_pid" 2>/dev/null || true

# ---- 6. A manifest with patches signed by another key ----
"$pkatool" keygen "$work/other" >/dev/null || fail "keygen of the other key"
# plain_release VERSION SOURCE [OPTIONS...]: the files of SOURCE released
# into $work/plain with the publisher key and into $work/stranger with the
# other key; OUT in an option stands for the release's own folder.
plain_release() {
  local version=$1 source=$2 out key
  shift 2
  rm -rf "$work/plain-src"
  mkdir -p "$work/plain-src"
  cp -a "$source" "$work/plain-src/App"
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$version" \
    >"$work/plain-src/product.txt"
  sequence=$((sequence + 1))
  for out in plain stranger; do
    key=$work/acme.key
    [[ $out == stranger ]] && key=$work/other.key
    "$pkatool" release "$work/plain-src/product.txt" --out "$work/$out" --key "$key" \
      --sequence "$sequence" "${@/OUT/$work/$out}" >"$work/release.out" 2>&1 ||
      fail "release into $out: $(cat "$work/release.out")"
  done
}
plain_release 1.0 "$work/v1"
cp -a "$work/plain/offline" "$work/disc-plain"
plain_release 1.1 "$work/v2" --previous OUT
cp "$work/stranger/archives/acme-1.1.psig" "$work/plain/archives/acme-1.1.psig"
disc=$work/disc-plain
expected=$work/v2
start_standalone --repo "$work/plain"
update stranger "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
log_has "$work/stranger.log" \
  "the manifest with patches of acme is not used: .* is not signed by its publisher.*; taking the one without patches"
! grep -q "from a patch" "$work/stranger.log" || fail "a patch was used: $(cat "$work/stranger.log")"
for key in /App/app.bin "$data_escaped"; do
  grep -qF "key=$key -> 0" "$work/standalone.log" ||
    fail "the item of $key was not fetched whole: $(cat "$work/standalone.log")"
done
echo "ok"
