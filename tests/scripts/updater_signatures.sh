#!/usr/bin/env bash
# Publisher signatures through the real programs (quiet runs under a
# hermetic HOME, the package server standing alone):
#   1. an unsigned product installs as before, and the log says so;
#   2. a signed product installs, updates (only the changed file fetched)
#      and self-updates, and its key is recorded;
#   3. each attack of the table is refused before anything changes: the
#      install location, the registry, the uninstall lists and the Start
#      Menu stay byte for byte as they were - among them a server's list
#      for another product, or one renaming the product or its publisher.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
source "$(dirname "$0")/lib/blob_product.bash"
pkgserver=$build/pkgserver
require_built "$pkatool" "$pkgserver" "$build/DemoApp" "$build/rename"
source "$(dirname "$0")/lib/pkgserver.bash"
ok=0 failed=1

"$pkatool" keygen "$work/publisher" >/dev/null || fail "keygen"
"$pkatool" keygen "$work/other" >/dev/null || fail "keygen of the other key"
key=$work/publisher.key

make_demo_product "$work/unsigned" 1 || fail "the unsigned product was not built"
DEMO_SIGN_KEY=$key make_demo_product "$work/v1" 1 || fail "signed version 1 was not built"
DEMO_SIGN_KEY=$key make_demo_product "$work/v2" 2 || fail "signed version 2 was not built"
grep -q "pubkey=\"$(cat "$work/publisher.pub")\"" "$work/v1/demo.desc" || fail "no key in the description"

# log_has LOG PATTERN: a log line (after its time stamp) matches PATTERN.
log_has() { grep -q "^[0-9-]* [0-9:.]* $2\$" "$1" || fail "no line '$2' in $1:
$(cat "$1")"; }

# ---- 1. Unsigned: as before, and said ----
home=$(hermetic unsigned)
quiet "$home" --quiet --no-start --log "$work/unsigned.log" "$work/unsigned/demo.desc"
expect_status $ok "unsigned install"
log_has "$work/unsigned.log" "not verified: $demo_name carries no publisher key"
[[ -f $(programs_of "$home")/DemoApp ]] || fail "the unsigned product was not installed"

# ---- 2. Signed: install, update, self-update ----
home=$(hermetic signed)
quiet "$home" --quiet --no-start --log "$work/signed.log" "$work/v1/demo.desc"
expect_status $ok "signed install"
log_has "$work/signed.log" "verified $demo_code (sequence 10)"
log_has "$work/signed.log" "verified $demo_setup_code (sequence 10)"
registry=$(sandbox_of "$home")/inet_registry
grep -qxF "pubkey=$(cat "$work/publisher.pub")" "$registry" || fail "the key was not recorded:
$(cat "$registry")"
grep -qx "sequence=10" "$registry" || fail "the sequence was not recorded"
installed_home=$home

start_standalone --repo "$work/v2/repo"
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
write_demo_update_list "$work/update.pkl" "$url"
# A copy of the installed state to attack later (version 1 installed).
cp -a "$installed_home" "$work/home-v1-snapshot"
quiet "$home" --quiet --no-start --log "$work/update.log" "$work/update.pkl"
expect_status $ok "signed update"
log_has "$work/update.log" "verified $demo_code (sequence 20)"
grep -c " fetched $url#$demo_code item " "$work/update.log" | grep -qx 1 ||
  fail "not only the changed file was fetched: $(grep fetched "$work/update.log")"
log_has "$work/update.log" "fetched $url#$demo_code item /Orva Demo/readme.txt: [0-9]* bytes in [0-9]* ms"
cmp -s "$(programs_of "$home")/readme.txt" \
  "$demo_root/demo/product/version2/main/$demo_name/readme.txt" || fail "the readme was not updated"
grep -qx "sequence=20" "$registry" || fail "the new sequence was not recorded"

# Self-update from a signed release that carries a newer installer.
DEMO_SIGN_KEY=$key DEMO_SIGN_SEQUENCE=30 DEMO_NEW_UPDATER=1 make_demo_product "$work/v3" 2 ||
  fail "the newer installer was not built"
start_standalone --repo "$work/v3/repo"
write_demo_update_list "$work/self.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
sandbox=$(sandbox_of "$home")
updater=$sandbox/Updater quiet "$home" --quiet --no-start --log "$work/self.log" "$work/self.pkl"
expect_status $ok "signed self-update"
for _ in $(seq 100); do
  [[ ! -e $sandbox/00000000 ]] && grep -q " exit code 0 " "$work/self.log" &&
    [[ $(grep -c " exit code " "$work/self.log") -ge 2 ]] && break
  sleep 0.1
done
cmp -s "$sandbox/Updater" <(cat "$build/Updater"; printf '\n') || fail "the installer was not replaced"
[[ ! -e $sandbox/00000000 ]] || fail "the old installer stays: $(ls "$sandbox")"
log_has "$work/self.log" "verified $demo_setup_code (sequence 30)"

# ---- 3. The attacks ----
# Each starts from version 1, signed and installed (a fresh copy of the
# snapshot), runs an update or install that must fail, and compares.
# attack NAME EXPECTED_ERROR ARGS...: the run fails with EXPECTED_ERROR as
# its last word, and nothing under HOME/.local or HOME/.config changed.
attack() {
  local name=$1 expected=$2
  shift 2
  home=$work/home-attack-$name
  rm -rf "$home"
  cp -a "$work/home-v1-snapshot" "$home"
  local before after
  before=$(tree_state "$home")
  quiet "$home" --quiet --no-start --log "$work/attack-$name.log" "$@"
  expect_status $failed "attack $name"
  grep -qF "$expected" <<<"$err" || fail "attack $name: not refused with '$expected': $err"
  rm -f "$home/tmp"/tollan_*.lch
  after=$(tree_state "$home")
  [[ $before == "$after" ]] || fail "attack $name changed the installation:
$(diff <(echo "$before") <(echo "$after"))"
}

# serve NAME: a repository of version 2 as an attacker changed it; the
# update list naming its server is $work/NAME.pkl.
serve() {
  start_standalone --repo "$work/$1/repo"
  write_demo_update_list "$work/$1.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
}

# a. Data changed so that only the signature can tell (lib/blob_product.bash).
make_blob_pair "$work" "$key"
"$pkatool" verify "$work/blob-tampered/BLOB.pka" >/dev/null || fail "the tampered records do not check"
if "$pkatool" verify --pub "$work/publisher.pub" "$work/blob-tampered/BLOB.pka" >/dev/null 2>&1; then
  fail "pkatool verify --pub passed the tampered archive"
fi
attack data-changed "The data of blob.bin is not what its publisher signed." \
  "$work/blob-tampered/blob.desc"
# The untouched archive installs: the refusal came from the data alone.
home=$(hermetic blob)
quiet "$home" --quiet --no-start "$work/blob/blob.desc"
expect_status $ok "the signed blob product"

# b. An entry's attributes changed in the list a server sends (the list an
# attacker on the path hands out, here as an update list naming the genuine
# server for the data): the readme placed in the system folder, the launch
# flag moved from the program to the readme.
serve v2
genuine_url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
"$pkatool" list "$work/v2/$demo_code.pka" >"$work/v2.fileset"
for change in destination launch; do
  case $change in
    destination) edit='/name="readme.txt"/s| locy="0">| locy="0" dest_shlib>|' ;;
    launch) edit='/name="DemoApp"/s| launch link>| link>|; /name="readme.txt"/s| locy="0">| locy="0" launch>|' ;;
  esac
  {
    printf '<product code="%s" name="%s" version="2.0" internet="no" publisher="%s">\r\n' "$demo_code" "$demo_name" "$demo_publisher"
    sed -e "1s|<fileset |<fileset filesrc=\"$genuine_url#$demo_code\" |" -e "$edit" "$work/v2.fileset"
    printf '</product>\r\n'
  } >"$work/attr-$change.pkl"
  cmp -s <(sed 1d "$work/v2.fileset") <(sed -e 1,2d -e '$d' "$work/attr-$change.pkl") &&
    fail "the $change attack changed nothing"
  attack "attribute-$change" "\"$demo_name\" is not signed by its publisher." "$work/attr-$change.pkl"
done
# The same list unchanged updates: only the attributes were refused.
{
  printf '<product code="%s" name="%s" version="2.0" internet="no" publisher="%s">\r\n' "$demo_code" "$demo_name" "$demo_publisher"
  sed -e "1s|<fileset |<fileset filesrc=\"$genuine_url#$demo_code\" |" "$work/v2.fileset"
  printf '</product>\r\n'
} >"$work/attr-none.pkl"
home=$work/home-attr-none
cp -a "$work/home-v1-snapshot" "$home"
quiet "$home" --quiet --no-start "$work/attr-none.pkl"
expect_status $ok "the unchanged list of version 2"

# c. A valid signature by another key.
DEMO_SIGN_KEY=$work/other.key make_demo_product "$work/other" 2 || fail "other key"
serve other
attack other-key "\"Installer\" is not signed by its publisher." "$work/other.pkl"

# d. A signed manifest older than the one installed.
DEMO_SIGN_KEY=$key DEMO_SIGN_SEQUENCE=5 make_demo_product "$work/older" 2 || fail "older"
serve older
attack older-sequence "\"Installer\" is older than the signed release installed (sequence 5, installed 10)." \
  "$work/older.pkl"

# e. A signed product whose manifest is missing on the server (the server
# answers the request with an error, as one that does not know it does).
DEMO_SIGN_KEY=$key make_demo_product "$work/nosig" 2 || fail "nosig"
rm "$work/nosig/repo/archives/$demo_code.sig"
serve nosig
attack missing-signature "The publisher's signature of \"$demo_name\" cannot be found." \
  "$work/nosig.pkl"
# ...and a local archive without its manifest.
rm "$work/nosig/$demo_code.sig"
attack missing-local-signature "The publisher's signature of \"$demo_name\" cannot be found." \
  "$work/nosig/demo.desc"

# f. An update from a server of an unsigned release, through a list that
# names no key: the recorded key still holds.
make_demo_product "$work/unsigned2" 2 || fail "unsigned version 2"
serve unsigned2
attack list-without-key "The publisher's signature of \"Installer\" cannot be found." "$work/unsigned2.pkl"
# g. A server's list for the update that is not this product's: another
# install code (the records and key of another product would be used).
DEMO_SIGN_KEY=$key make_demo_product "$work/other-code" 2 || fail "other-code"
sed -i 's|^attrs: .*|& install_code="OTHER"|' "$work/other-code/repo/products/$demo_code.txt"
serve other-code
attack other-install-code "The packing list is invalid." "$work/other-code.pkl"
grep -q "refused the list from the server: it names product $demo_code (install code OTHER), not $demo_code (install code $demo_code)" \
  "$work/attack-other-install-code.log" || fail "the other install code was not the reason"

# h. The product's name or publisher changed by the server: for a signed
# product they are the publisher's word.
DEMO_SIGN_KEY=$key make_demo_product "$work/renamed" 2 || fail "renamed"
sed -i "s|^name: .*|name: $demo_name Security Fix|" "$work/renamed/repo/products/$demo_code.txt"
serve renamed
attack renamed "The name or publisher of \"Installer\" is not what its publisher signed." \
  "$work/renamed.pkl"
DEMO_SIGN_KEY=$key make_demo_product "$work/publisher" 2 || fail "publisher"
sed -i 's|publisher="[^"]*"|publisher="Another Company"|' "$work/publisher/repo/products/$demo_code.txt"
serve publisher
attack publisher "The name or publisher of \"Installer\" is not what its publisher signed." \
  "$work/publisher.pkl"
echo "ok"
