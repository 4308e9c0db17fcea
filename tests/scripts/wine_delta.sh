#!/usr/bin/env bash
# Delta updates in the Windows installer under Wine, unattended runs with no
# display, one prefix: a signed demo product's version 1 is installed, then
#   1. updated to version 2 from the package server, whose repository also
#      holds the manifest with patches (STEM.psig) and the readme's patch:
#      the readme is made from its patch (CNG checks the manifest, our
#      decoder applies the patch to the installed file) and the server is
#      asked for the patch, never for the readme's item;
#   2. after the readme is put back to version 1, updated again from a
#      repository whose patch was tampered with under its name: the readme
#      comes whole.
# Uses build/win32 and pkatool and pkgserver of $ORVA_BUILD (default
# build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver
source "$root/tests/scripts/lib/delta.bash"
require_tools xdelta3 openssl

headless_prefix
"$pkatool" keygen "$work/publisher" >/dev/null || fail "keygen"
key=$work/publisher.key
DEMO_SIGN_KEY=$key make_windows_demo "$work/v1" 1
DEMO_SIGN_KEY=$key make_windows_demo "$work/v2" 2
make_delta "$work/v1" "$work/v2" "$key"
boot_prefix

current='HKLM\Software\Microsoft\Windows\CurrentVersion'
programs=$(unix_path "$(reg_value "$current" ProgramFilesDir)")
readme=$programs/$demo_name/readme.txt
logged_key="/${demo_name// /%20}/readme.txt"
# has LOG PATTERN: a line of LOG (its line ends taken off) matches PATTERN.
has() { grep -q "$2" <(tr -d '\r' <"$1") || fail "no '$2' in $1: $(cat "$1")"; }

quiet_run "$work/install.log" "$(winpath "$work/v1/demo.desc")"
[[ $status -eq 0 ]] || fail "install of version 1: status $status: $(cat "$work/install.log"*)"
cp "$readme" "$work/readme-v1"

# update NAME: the update from the repository of version 2; its log is
# $work/NAME.log, the server's $work/standalone.log.
update() {
  start_standalone --repo "$work/v2/repo"
  write_demo_update_list "$work/$1.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
  quiet_run "$work/$1.log" "$(winpath "$work/$1.pkl")"
  [[ $status -eq 0 ]] || fail "update $1: status $status: $(cat "$work/$1.log"*)"
  cmp -s <(tr -d '\r' <"$readme") \
    <(tr -d '\r' <"$demo_root/demo/product/version2/main/$demo_name/readme.txt") ||
    fail "the readme was not updated ($1)"
  kill "$standalone_pid" && wait "$standalone_pid" 2>/dev/null || true
}

# ---- 1. The readme from its patch ----
update patched
has "$work/patched.log" " verified $demo_code (sequence 20)"
has "$work/patched.log" " made /$demo_name/readme.txt from a patch of the installed file"
has "$work/standalone.log" "cmd=4 patch=$patch_hash -> 0"
! grep -q "key=$logged_key" "$work/standalone.log" ||
  fail "the readme's item was asked for: $(cat "$work/standalone.log")"

# ---- 2. A tampered patch: the readme whole ----
cp "$work/readme-v1" "$readme"
touch -d '2000-01-01' "$readme"
printf 'x' | dd of="$patch_file" bs=1 seek=$(( $(stat -c %s "$patch_file") / 2 )) conv=notrunc 2>/dev/null
update tampered
has "$work/tampered.log" " no patch used for /$demo_name/readme.txt: the patch that arrived is not the one signed"
has "$work/standalone.log" "key=$logged_key -> 0"
echo "ok"
