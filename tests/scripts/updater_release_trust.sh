#!/usr/bin/env bash
# The installer held to the publisher's signed release metadata, whole
# runs against a static repository served by python3 -m http.server:
#   1. a ".desc" naming the root installs and pins the product;
#   2. a new release whose metadata was not signed again (its manifest is
#      in no targets) is refused: nothing changes;
#   3. signed again, the update goes through and the floors rise;
#   4. the server rolled back to the metadata of step 1: refused;
#   5. a ".desc" whose root hash is not the release's root installs nothing;
#   6. a mirror that serves the old metadata (rolled back for a client that
#      trusts newer) is passed over for the next.
# Each refusal: the exit code of a failed run, the reason on stderr and in
# the log, the installed files and the pin unchanged.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/static_server.bash"
require_tools python3 curl
require_built "$pkatool"
ok=0 failed=1


port=$(free_port)
url=http://127.0.0.1:$port/

# ---- The publisher: keys, the product, a release with its metadata ----
for key in acme root1 root2 targets online; do "$pkatool" keygen "$work/$key" >/dev/null; done
mkdir -p "$work/src/App"
printf 'program one\n' >"$work/src/App/app.bin"
product() {
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$1" \
    >"$work/src/product.txt"
}
# Each release and each signing of the metadata gives its sequence: the
# default, the time in seconds, is the same for two made within one second,
# and a changed product manifest needs a higher one.
sequence=100
release() {  # the product file into the repository, served from its static tree
  sequence=$((sequence + 1))
  "$pkatool" release "$work/src/product.txt" --out "$work/repo" --key "$work/acme.key" --static \
    --server "$url" --sequence "$sequence" >/dev/null || fail "release"
}
sign_metadata() {
  sequence=$((sequence + 1))
  "$pkatool" metadata --targets-key "$work/targets.key" --timestamp-key "$work/online.key" \
    --sequence "$sequence" "$work/repo" >/dev/null || fail "pkatool metadata"
  rm -rf "$work/repo/static/metadata"
  cp -a "$work/repo/metadata" "$work/repo/static/metadata"
}
product 1.0
release
"$pkatool" root init --keys "$work/root1.key,$work/root2.key" --threshold 2 \
  --targets-key "$work/targets.key" --timestamp-key "$work/online.key" "$work/repo" >/dev/null ||
  fail "root init"
sign_metadata
cp -a "$work/repo/metadata" "$work/metadata-1"
hash=$(sha256sum "$work/repo/metadata/1.root.json" | cut -d' ' -f1)
desc() {  # OUT HASH: the release's download page naming root 1 with HASH
  sed "s|<product code=\"acme\"|<product code=\"acme\" rootversion=\"1\" rootsha256=\"$2\"|" \
    "$work/repo/internet/acme.desc" >"$1"
  grep -q "rootsha256=\"$2\"" "$1" || fail "no root in $1"
}
desc "$work/acme.desc" "$hash"
serve_static "$work/repo/static" "$port"

# ---- 1. Install and pin ----
home=$(hermetic pinned)
pinned_home=$home
location=$home/apps
quiet "$home" --quiet --no-start --location "$location" --log "$work/install.log" "$work/acme.desc"
expect_status $ok "install"
grep -qx 'program one' "$location/App/app.bin" || fail "app.bin was not installed"
grep -q "release metadata from $url verified: root version 1, timestamp 1, snapshot 1, targets 1" \
  "$work/install.log" || fail "not verified: $(cat "$work/install.log")"
grep -q "acme is pinned to the publisher's release root version 1" "$work/install.log" ||
  fail "not pinned: $(cat "$work/install.log")"
pin=$(find "$home" -path '*/Trust/acme' -type f)
[[ -n $pin ]] || fail "no pin in the sandbox folder"
[[ $(stat -c %a "$pin") == 600 && $(stat -c %a "$(dirname "$pin")") == 700 ]] ||
  fail "the pin is not private"

# ---- 2. A release whose metadata was not signed again ----
# pkatool release refuses to publish beside a root without signing the
# metadata; a server that was given the release by another way (an older
# pkatool, a copy) is what this step is about: the root is set aside.
printf 'program two\n' >"$work/src/App/app.bin"
product 1.1
mv "$work/repo/metadata" "$work/metadata-aside"
release
mv "$work/metadata-aside" "$work/repo/metadata"
printf '<product code="acme" name="Acme" internet="no" listsrc="%s">\r\n</product>\r\n' "$url" \
  >"$work/update.pkl"
pin_before=$(cat "$pin")
refused() {  # WHAT PATTERN LOG
  expect_status $failed "$1"
  grep -q -- "$2" <<<"$err" || fail "$1: no '$2' on stderr: $err"
  grep -q -- "$2" "$3" || fail "$1: no '$2' in the log: $(cat "$3")"
  grep -q " exit code 1 " "$3" || fail "$1: no exit code in the log: $(cat "$3")"
  grep -qx 'program one' "$location/App/app.bin" || fail "$1: the installed file changed"
  [[ $(cat "$pin") == "$pin_before" ]] || fail "$1: the pin changed"
}
quiet "$home" --quiet --no-start --log "$work/unsigned.log" "$work/update.pkl"
refused "a manifest the targets do not name" \
  'does not include this signed version of "acme"' "$work/unsigned.log"

# ---- 3. Signed again: the update goes through ----
sign_metadata
quiet "$home" --quiet --no-start --log "$work/update.log" "$work/update.pkl"
expect_status $ok "update"
grep -qx 'program two' "$location/App/app.bin" || fail "app.bin was not updated"
grep -q "^floors 2 2 2$" "$pin" || fail "the floors did not rise: $(head -n 2 "$pin")"

# ---- 4. The server rolled back ----
rm -rf "$work/repo/static/metadata"
cp -a "$work/metadata-1" "$work/repo/static/metadata"
pin_before=$(cat "$pin")
quiet "$home" --quiet --no-start --log "$work/rollback.log" "$work/update.pkl"
expect_status $failed "rollback"
grep -q 'is older than the one already trusted (version 2)' <<<"$err" ||
  fail "rollback: $err $(cat "$work/rollback.log")"
grep -qx 'program two' "$location/App/app.bin" || fail "rollback: the installed file changed"
[[ $(cat "$pin") == "$pin_before" ]] || fail "rollback: the pin changed"
rm -rf "$work/repo/static/metadata"
cp -a "$work/repo/metadata" "$work/repo/static/metadata"

# ---- 5. A description whose root hash is not the release's ----
desc "$work/wrong.desc" "$(printf 'another root' | sha256sum | cut -d' ' -f1)"
home=$(hermetic wrong)
quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/wrong.log" "$work/wrong.desc"
expect_status $failed "root hash mismatch"
grep -q "are not the ones the product's description names" <<<"$err" || fail "mismatch: $err"
[[ ! -e $home/apps/App ]] || fail "mismatch: something was installed"
[[ -z $(find "$home" -path '*/Trust/*') ]] || fail "mismatch: a pin was recorded"

# ---- 6. A mirror with old metadata is passed over ----
mirror_port=$(free_port)
mirror_url=http://127.0.0.1:$mirror_port/
cp -a "$work/repo/static" "$work/mirror"
rm -rf "$work/mirror/metadata"
cp -a "$work/metadata-1" "$work/mirror/metadata"
serve_static "$work/mirror" "$mirror_port"
# The list names the mirror first for the archive.
sed "s|filesrc=\"$url#|filesrc=\"$mirror_url#acme-1.1 $url#|" "$work/repo/static/products/acme.lst" \
  >"$work/mirror-list.lst"
grep -q "$mirror_url#" "$work/mirror-list.lst" || fail "no mirror in the list"
cp "$work/mirror-list.lst" "$work/repo/static/products/acme.lst"
quiet "$pinned_home" --quiet --no-start --log "$work/mirror.log" "$work/update.pkl"
expect_status $ok "an update past a rolled-back mirror"
grep -q "the release metadata of $mirror_url was refused (The release metadata \"timestamp.json\" is older" \
  "$work/mirror.log" || fail "the mirror is not logged: $(cat "$work/mirror.log")"
grep -q "release metadata from $url verified" "$work/mirror.log" ||
  fail "the next repository was not taken: $(cat "$work/mirror.log")"
echo "ok"
