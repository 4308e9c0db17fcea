#!/usr/bin/env bash
# The installer reading what `pkatool release` itself writes with a root in
# the release folder (three root keys, threshold 2): no metadata made by
# hand, the descriptions as the release names them.
#   1. an install from DIR/offline/CODE.desc (the disc: its own signed
#      manifests, the metadata copy beside it) pins the product;
#   2. an install from DIR/internet/CODE.desc, the static tree served by
#      python3 -m http.server, pins it too;
#   3. a second release whose served timestamp is then signed again with
#      an expiry in the past: the update is refused, the server named as
#      stale, version 1 stays;
#   4. the timestamp signed again: the update goes through over both
#      installs (the offline one from the new release's disc, the other
#      from the server);
#   5. a root rotation and a release after it: both pinned clients follow
#      the new root and update.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/static_server.bash"
source "$(dirname "$0")/lib/expired_timestamp.bash"
require_tools python3 curl openssl
require_built "$pkatool"
ok=0 failed=1

port=$(free_port)
url=http://127.0.0.1:$port/
repo=$work/repo

# ---- The publisher: keys, a root, a release that signs its metadata ----
for key in acme root1 root2 root3 root4 targets online; do "$pkatool" keygen "$work/$key" >/dev/null; done
mkdir -p "$repo"
"$pkatool" root init --keys "$work/root1.key,$work/root2.key,$work/root3.key" --threshold 2 \
  --targets-key "$work/targets.key" --timestamp-key "$work/online.key" "$repo" >/dev/null ||
  fail "root init"
mkdir -p "$work/src/App"
product() {  # VERSION TEXT
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$1" \
    >"$work/src/product.txt"
  printf '%s\n' "$2" >"$work/src/App/app.bin"
}
# Each release gives its sequence: the default, the time in seconds, is the
# same for two releases made within one second.
sequence=100
release() {
  sequence=$((sequence + 1))
  "$pkatool" release "$work/src/product.txt" --out "$repo" --key "$work/acme.key" --static \
    --server "$url" --targets-key "$work/targets.key" --timestamp-key "$work/online.key" \
    --sequence "$sequence" \
    >"$work/release.out" 2>&1 || fail "release: $(cat "$work/release.out")"
}
product 1.0 'program one'
release
for desc in offline internet; do
  grep -q '<product code="acme"[^>]* rootversion="1" rootsha256="[0-9a-f]\{64\}"' "$repo/$desc/acme.desc" ||
    fail "the $desc description names no root: $(cat "$repo/$desc/acme.desc")"
done
# The disc as a user gets it: the offline folder copied away from the release.
cp -a "$repo/offline" "$work/disc-1"
serve_static "$repo/static" "$port"

installed() {  # LOCATION TEXT WHAT
  grep -qx "$2" "$1/App/app.bin" || fail "$3: app.bin holds $(cat "$1/App/app.bin" 2>&1)"
}
pin_of() { find "$1" -path '*/Trust/acme' -type f; }

# ---- 1. From the disc ----
disc_home=$(hermetic disc)
quiet "$disc_home" --quiet --no-start --location "$disc_home/apps" --log "$work/disc.log" \
  "$work/disc-1/acme.desc"
expect_status $ok "install from the disc: $(cat "$work/disc.log")"
installed "$disc_home/apps" 'program one' "install from the disc"
grep -q "release metadata from $work/disc-1[^ ]* verified: root version 1, timestamp 1, snapshot 1, targets 1" \
  "$work/disc.log" || fail "not verified from the disc: $(cat "$work/disc.log")"
grep -q "acme is pinned to the publisher's release root version 1" "$work/disc.log" ||
  fail "the disc install is not pinned: $(cat "$work/disc.log")"
[[ -n $(pin_of "$disc_home") ]] || fail "no pin from the disc"

# ---- 2. From the server ----
web_home=$(hermetic web)
quiet "$web_home" --quiet --no-start --location "$web_home/apps" --log "$work/web.log" \
  "$repo/internet/acme.desc"
expect_status $ok "install from the server: $(cat "$work/web.log")"
installed "$web_home/apps" 'program one' "install from the server"
grep -q "release metadata from $url verified: root version 1, timestamp 1, snapshot 1, targets 1" \
  "$work/web.log" || fail "not verified: $(cat "$work/web.log")"
web_pin=$(pin_of "$web_home")
[[ -n $web_pin ]] || fail "no pin from the server"

# ---- 3. A second release; the served timestamp expired ----
product 1.1 'program two'
release
cp -a "$repo/offline" "$work/disc-2"
expired_timestamp "$repo/static/metadata/timestamp.json" "$work/online.key" "$work/stale.json"
cp "$work/stale.json" "$repo/static/metadata/timestamp.json"
printf '<product code="acme" name="Acme" internet="no" listsrc="%s">\r\n</product>\r\n' "$url" \
  >"$work/update.pkl"
pin_before=$(cat "$web_pin")
quiet "$web_home" --quiet --no-start --log "$work/stale.log" "$work/update.pkl"
expect_status $failed "a stale server"
grep -q "The publisher's server is stale: its release metadata \"timestamp.json\" expired on 2001-01-01" \
  <<<"$err" || fail "stale: no reason on stderr: $err $(cat "$work/stale.log")"
grep -q " exit code 1 " "$work/stale.log" || fail "stale: no exit code in the log: $(cat "$work/stale.log")"
installed "$web_home/apps" 'program one' "a stale server"
[[ $(cat "$web_pin") == "$pin_before" ]] || fail "stale: the pin changed"

# ---- 4. Signed again in time: both update ----
"$pkatool" timestamp --key "$work/online.key" "$repo" >/dev/null || fail "timestamp"
quiet "$web_home" --quiet --no-start --log "$work/web-update.log" "$work/update.pkl"
expect_status $ok "update from the server: $(cat "$work/web-update.log")"
installed "$web_home/apps" 'program two' "update from the server"
quiet "$disc_home" --quiet --no-start --log "$work/disc-update.log" "$work/disc-2/acme.desc"
expect_status $ok "update from the second disc: $(cat "$work/disc-update.log")"
installed "$disc_home/apps" 'program two' "update from the second disc"
grep -q "release metadata from $work/disc-2[^ ]* verified: root version 1, timestamp 2," "$work/disc-update.log" ||
  fail "not verified from the second disc: $(cat "$work/disc-update.log")"

# ---- 5. A root rotation, then a release ----
"$pkatool" root rotate --old-keys "$work/root1.key,$work/root2.key" \
  --keys "$work/root2.key,$work/root3.key,$work/root4.key" "$repo" >"$work/rotate.out" 2>&1 ||
  fail "root rotate: $(cat "$work/rotate.out")"
product 1.2 'program three'
release
grep -q '<product code="acme"[^>]* rootversion="2"' "$repo/internet/acme.desc" ||
  fail "the release does not name root 2: $(cat "$repo/internet/acme.desc")"
quiet "$web_home" --quiet --no-start --log "$work/web-rotated.log" "$work/update.pkl"
expect_status $ok "update past the rotation: $(cat "$work/web-rotated.log")"
installed "$web_home/apps" 'program three' "update past the rotation"
grep -q "release metadata from $url verified: root version 2," "$work/web-rotated.log" ||
  fail "root 2 not followed: $(cat "$work/web-rotated.log")"
grep -qF "$(cat "$repo/metadata/2.root.json")" "$web_pin" || fail "the pin does not hold root 2"
quiet "$disc_home" --quiet --no-start --log "$work/disc-rotated.log" "$repo/offline/acme.desc"
expect_status $ok "disc update past the rotation: $(cat "$work/disc-rotated.log")"
installed "$disc_home/apps" 'program three' "disc update past the rotation"
grep -qF "$(cat "$repo/metadata/2.root.json")" "$(pin_of "$disc_home")" ||
  fail "the disc install's pin does not hold root 2"
echo "ok"
