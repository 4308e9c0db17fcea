#!/usr/bin/env bash
# The Windows installer under Wine held to the publisher's signed release
# metadata, as `pkatool release` writes it (a root of three keys, threshold
# 2), unattended and with no display:
#   1. the first install from DIR/offline/CODE.desc pins the product;
#   2. updates from a static repository served by python3 -m http.server,
#      each with one part of the metadata attacked, are refused: the
#      signatures and hashes are checked by the Windows code (CNG), and each
#      refusal has the exit code of a failed run, its reason in the log, and
#      the installed files and the pin unchanged;
#   3. the server as the publisher left it: the update goes through, so the
#      refusals were the attacks'.
# Wine hands a Windows exit code to Linux modulo 256 (1603 arrives as 67).
# Uses build/win32's Updater.exe and pkatool of $ORVA_BUILD (default
# build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
source "$root/tests/scripts/lib/expired_timestamp.bash"
pkatool=$build/pkatool
require_tools wine wineserver python3 curl openssl
require_built "$win/Updater.exe" "$pkatool"
headless_prefix
failed=$((1603 % 256))

port=$(free_port)
url=http://127.0.0.1:$port/
repo=$work/repo
served=$work/served

# ---- The publisher: a root, release 1.0 with its metadata ----
for key in acme root1 root2 root3 root4 root5 targets other online; do
  "$pkatool" keygen "$work/$key" >/dev/null || fail "keygen"
done
mkdir -p "$repo"
"$pkatool" root init --keys "$work/root1.key,$work/root2.key,$work/root3.key" --threshold 2 \
  --targets-key "$work/targets.key" --timestamp-key "$work/online.key" "$repo" >/dev/null ||
  fail "root init"
mkdir -p "$work/src/App"
product() {  # VERSION TEXT
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$1" \
    >"$work/src/product.txt"
  printf '%s\r\n' "$2" >"$work/src/App/app.txt"
}
# Each release gives its sequence: the default, the time in seconds, is the
# same for two releases made within one second.
sequence=100
release() {  # DIR [OPTIONS...]
  local dir=$1
  shift
  sequence=$((sequence + 1))
  "$pkatool" release "$work/src/product.txt" --out "$dir" --key "$work/acme.key" --static \
    --server "$url" --sequence "$sequence" "$@" >"$work/release.out" 2>&1 ||
    fail "release: $(cat "$work/release.out")"
}
signed_release() { release "$repo" --targets-key "$work/targets.key" --timestamp-key "$work/online.key"; }
product 1.0 'program one'
signed_release
boot_prefix

# ---- 1. The first install pins ----
apps=$work/apps
quiet_run "$work/install.log" /location "$(winpath "$apps")" /no-start \
  "$(winpath "$repo/offline/acme.desc")"
log=$(tr -d '\r' <"$work/install.log")
[[ $status -eq 0 ]] || fail "install from the disc: status $status: $log $(cat "$work/install.log.out")"
grep -qx $'program one\r' "$apps/App/app.txt" || fail "app.txt was not installed"
grep -q "acme is pinned to the publisher's release root version 1" <<<"$log" || fail "not pinned: $log"
pin=$(find "$WINEPREFIX" -path '*/Trust/acme' -type f)
[[ -n $pin ]] || fail "no pin in the prefix"

# ---- The publisher's release 1.1, and the attacks on what is served ----
cp -a "$repo/static" "$work/static-1"
product 1.1 'program two'
signed_release
fresh_served() {  # the static tree exactly as the publisher left it
  rm -rf "$served"
  cp -a "$repo/static" "$served"
}
fresh_served
(cd "$served" && exec python3 -m http.server --bind 127.0.0.1 "$port") >"$work/http.log" 2>&1 &
pids+=($!)
wait_for curl -s -f -o /dev/null "${url}products/acme.lst" || fail "no server at $url"
printf '<product code="acme" name="Acme" internet="no" listsrc="%s">\r\n</product>\r\n' "$url" \
  >"$work/update.pkl"

# A root version 2 signed by one of the old root keys only (the old root
# asks for two): rotated properly in a copy, then one old signature dropped.
attack_root_one_key() {
  cp -a "$repo" "$work/rotated"
  "$pkatool" root rotate --old-keys "$work/root1.key,$work/root2.key" \
    --keys "$work/root4.key,$work/root5.key" "$work/rotated" >"$work/rotate.out" 2>&1 ||
    fail "root rotate: $(cat "$work/rotate.out")"
  python3 - "$work/rotated/metadata/1.root.json" "$work/rotated/metadata/2.root.json" \
    "$served/metadata/2.root.json" <<'EOF'
import json, sys
old = json.load(open(sys.argv[1]))["signed"]["roles"]["root"]["keyids"]
new = json.load(open(sys.argv[2]))
kept, old_seen = [], 0
for s in new["signatures"]:
    if s["keyid"] in old:
        old_seen += 1
        if old_seen > 1:
            continue
    kept.append(s)
if old_seen != 2:
    sys.exit("the rotated root is not signed by two old keys")
new["signatures"] = kept
json.dump(new, open(sys.argv[3], "w"))
EOF
  cp "$served/metadata/2.root.json" "$served/metadata/root.json"
}
# targets.json changed after signing: its bytes are no longer the ones the
# snapshot names.
attack_targets_changed() {
  sed -i 's/"expires": *"\([0-9]\{4\}\)/"expires":"1\1/' "$served/metadata/targets.json"
  cmp -s "$served/metadata/targets.json" "$repo/metadata/targets.json" && fail "targets.json unchanged"
  return 0
}
# targets.json signed by a key the trusted root does not name, with a
# snapshot and timestamp (signed by the right key) that name its bytes:
# only its signature tells it apart.
attack_targets_key() {
  cp -a "$repo" "$work/resigned"
  "$pkatool" root rotate --old-keys "$work/root1.key,$work/root2.key" \
    --keys "$work/root1.key,$work/root2.key,$work/root3.key" --targets-key "$work/other.key" \
    "$work/resigned" >"$work/resign.out" 2>&1 || fail "root rotate: $(cat "$work/resign.out")"
  "$pkatool" metadata --targets-key "$work/other.key" --timestamp-key "$work/online.key" \
    "$work/resigned" >"$work/resign.out" 2>&1 || fail "metadata: $(cat "$work/resign.out")"
  local name
  for name in targets snapshot timestamp; do
    cp "$work/resigned/metadata/$name.json" "$served/metadata/$name.json"
  done
}
# A timestamp the publisher let expire.
attack_stale() {
  expired_timestamp "$repo/metadata/timestamp.json" "$work/online.key" "$served/metadata/timestamp.json"
}
# The list and signed manifest of a release of the same product and key
# that the publisher's metadata does not name (made without a root), with
# the publisher's metadata the installed product already trusts (that of
# release 1.0: newer metadata, once verified, would move the pin forward,
# as it should).
attack_other_release() {
  release "$work/other"
  rm -rf "$served"
  cp -a "$work/other/static" "$served"
  cp -a "$work/static-1/metadata" "$served/metadata"
}

attacks=(
  "attack_root_one_key|a root signed by one old key|The release metadata \"2.root.json\" is not signed by enough of the publisher's keys"
  "attack_targets_changed|a changed targets.json|The release metadata \"targets.json\" is not the one \"snapshot.json\" names"
  "attack_targets_key|targets.json signed by another key|The release metadata \"targets.json\" is not signed by enough of the publisher's keys"
  "attack_stale|an expired timestamp|The publisher's server is stale: its release metadata \"timestamp.json\" expired on 2001-01-01"
  "attack_other_release|a manifest of another release|The publisher's release does not include this signed version of \"acme\""
)

# ---- 2. The attacks ----
files_before=$(cd "$apps" && find . -type f -exec sha256sum {} + | sort)
pin_before=$(cat "$pin")
n=0
for row in "${attacks[@]}"; do
  IFS='|' read -r attack what reason <<<"$row"
  n=$((n + 1))
  fresh_served
  "$attack"
  quiet_run "$work/attack-$n.log" /no-start "$(winpath "$work/update.pkl")"
  log=$(tr -d '\r' <"$work/attack-$n.log")
  [[ $status -eq $failed ]] || fail "$what: status $status: $log"
  grep -qF -- "$reason" <<<"$log" || fail "$what: no '$reason' in the log: $log"
  [[ $(cd "$apps" && find . -type f -exec sha256sum {} + | sort) == "$files_before" ]] ||
    fail "$what: the installed files changed"
  [[ $(cat "$pin") == "$pin_before" ]] ||
    fail "$what: the pin changed: $(diff <(echo "$pin_before") "$pin")"
done

# ---- 3. The server as the publisher left it ----
fresh_served
quiet_run "$work/update.log" /no-start "$(winpath "$work/update.pkl")"
log=$(tr -d '\r' <"$work/update.log")
[[ $status -eq 0 ]] || fail "update: status $status: $log"
grep -qx $'program two\r' "$apps/App/app.txt" || fail "app.txt was not updated: $log"
grep -q "release metadata from $url verified: root version 1," <<<"$log" || fail "not verified: $log"
echo "ok"
