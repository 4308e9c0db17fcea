#!/usr/bin/env bash
# Publisher signatures in the Windows installer under Wine (CNG verifies what
# the Linux pkatool signed), unattended runs with no display, one prefix:
#   1. a signed product installs and its log says it was verified;
#   2. three attacks are refused, each before anything changes (the program
#      folder, the sandbox folder, the Start Menu and the uninstall entry stay
#      as they were): one byte of a file's data changed with the record made
#      consistent again, an entry's destination changed in the list a server
#      sends, and a release signed by another key;
#   3. the genuine signed update from the package server then installs,
#      fetching only the changed file.
# Wine hands a Windows exit code to Linux modulo 256 (1603 arrives as 67).
# Uses build/win32 and pkatool and pkgserver of $ORVA_BUILD (default
# build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver
source "$root/tests/scripts/lib/tree_state.bash"
source "$root/tests/scripts/lib/blob_product.bash"

headless_prefix
failed=$((1603 % 256))

"$pkatool" keygen "$work/publisher" >/dev/null || fail "keygen"
"$pkatool" keygen "$work/other" >/dev/null || fail "keygen of the other key"
key=$work/publisher.key
DEMO_SIGN_KEY=$key make_windows_demo "$work/v1" 1
DEMO_SIGN_KEY=$key make_windows_demo "$work/v2" 2
DEMO_SIGN_KEY=$work/other.key make_windows_demo "$work/other" 2
boot_prefix

current='HKLM\Software\Microsoft\Windows\CurrentVersion'
programs=$(unix_path "$(reg_value "$current" ProgramFilesDir)")
common=$(unix_path "$(reg_value "$current" CommonFilesDir)")
[[ $programs != "$WINEPREFIX/drive_c/" && $common != "$WINEPREFIX/drive_c/" ]] ||
  fail "no program folders in the registry"
sandbox=$common/Varnholt/Internet
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu
# state: what an install may change, as text.
state() {
  tree_state "$programs"
  tree_state "$common"
  tree_state "$menu"
  wine reg query "$current\\Uninstall" /s /reg:32 2>/dev/null | tr -d '\r'
}

# ---- 1. A signed install ----
quiet_run "$work/install.log" "$(winpath "$work/v1/demo.desc")"
[[ $status -eq 0 ]] || fail "signed install: status $status: $(cat "$work/install.log"*)"
for code in "$demo_code" "$demo_docs_code" "$demo_setup_code"; do
  grep -q " verified $code (sequence 10)\$" <(tr -d '\r' <"$work/install.log") ||
    fail "$code was not verified: $(cat "$work/install.log")"
done
[[ -f $programs/$demo_name/DemoApp.exe ]] || fail "not installed"
grep -qxF "pubkey=$(cat "$work/publisher.pub")" <(tr -d '\r' <"$sandbox/inet_registry") ||
  fail "the key was not recorded: $(cat "$sandbox/inet_registry")"

# ---- 2. The attacks ----
# attack NAME ARGS...: the run fails and the state is unchanged.
attack() {
  local name=$1
  shift
  local before after
  before=$(state)
  quiet_run "$work/attack-$name.log" "$@"
  [[ $status -eq $failed ]] || fail "attack $name: status $status: $(cat "$work/attack-$name.log"*)"
  grep -q "not signed by its publisher\|not what its publisher signed" "$work/attack-$name.log" ||
    fail "attack $name: no refusal in the log: $(cat "$work/attack-$name.log")"
  after=$(state)
  [[ $before == "$after" ]] || fail "attack $name changed the installation:
$(diff <(echo "$before") <(echo "$after"))"
}

# a. Data changed so that only the signature can tell (lib/blob_product.bash).
make_blob_pair "$work" "$key"
attack data-changed "$(winpath "$work/blob-tampered/blob.desc")"

# b. The readme placed in the system folder, in a list naming the genuine
# server of version 2.
start_standalone --repo "$work/v2/repo"
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
"$pkatool" list "$work/v2/$demo_code.pka" >"$work/v2.fileset"
{
  printf '<product code="%s" name="%s" version="2.0" internet="no" publisher="%s">\r\n' "$demo_code" "$demo_name" "$demo_publisher"
  sed -e "1s|<fileset |<fileset filesrc=\"$url#$demo_code\" |" \
    -e '/name="readme.txt"/s| locy="0">| locy="0" dest_shlib>|' "$work/v2.fileset"
  printf '</product>\r\n'
} >"$work/destination.pkl"
grep -q 'dest_shlib' "$work/destination.pkl" || fail "the destination attack changed nothing"
attack destination "$(winpath "$work/destination.pkl")"

# c. A release signed by another key, from its own server.
genuine_port=$port
start_standalone --repo "$work/other/repo"
write_demo_update_list "$work/other.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
attack other-key "$(winpath "$work/other.pkl")"

# ---- 3. The genuine update ----
write_demo_update_list "$work/update.pkl" "http://127.0.0.1:$genuine_port/tollan/cgi-bin/package.pl"
quiet_run "$work/update.log" "$(winpath "$work/update.pkl")"
[[ $status -eq 0 ]] || fail "signed update: status $status: $(cat "$work/update.log"*)"
grep -q " verified $demo_code (sequence 20)" "$work/update.log" || fail "the update was not verified"
[[ $(grep -c " fetched .*#$demo_code item " "$work/update.log") -eq 1 ]] ||
  fail "not only the changed file was fetched: $(grep fetched "$work/update.log")"
cmp -s <(tr -d '\r' <"$programs/$demo_name/readme.txt") \
  <(tr -d '\r' <"$demo_root/demo/product/version2/main/$demo_name/readme.txt") ||
  fail "the readme was not updated"
echo "ok"
