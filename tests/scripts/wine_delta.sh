#!/usr/bin/env bash
# Delta updates in the Windows installer under Wine, unattended runs with no
# display, one prefix: a product released twice by the real pkatool release
# (1.0, then 1.1 with --previous the same folder, which adds the patches
# and the manifest with patches, STEM.psig), 1.0 installed from its disc,
# then
#   1. updated to 1.1 from pkgserver on the release folder: both changed
#      files are made from their patches (CNG checks the manifest, our
#      decoder applies each patch to the installed file), the server is
#      asked for both patches and never for those files' items, and the
#      files are 1.1's;
#   2. after the files are put back to 1.0, updated again once the
#      program's patch was tampered with in place on the server: the
#      program comes whole, the text from its patch.
# Uses build/win32 and pkatool and pkgserver of $ORVA_BUILD (default
# build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
pkatool=$build/pkatool
pkgserver=$build/pkgserver
require_tools wine wineserver xdelta3
require_built "$win/Updater.exe" "$pkatool" "$pkgserver"
source "$root/tests/scripts/lib/pkgserver.bash"
source "$root/tests/scripts/lib/delta.bash"

headless_prefix
"$pkatool" keygen "$work/acme" >/dev/null || fail "keygen"
rel=$work/rel
delta_product "$work/src"
release() {  # VERSION [OPTIONS...]
  printf 'code: acme\nname: Acme\nversion: %s\npublisher: Acme Ltd\nfileset: acme App\n' "$1" \
    >"$work/src/product.txt"
  shift
  "$pkatool" release "$work/src/product.txt" --out "$rel" --key "$work/acme.key" "$@" \
    >"$work/release.out" 2>&1 || fail "release: $(cat "$work/release.out")"
}
release 1.0
cp -a "$rel/offline" "$work/disc-1"
cp -a "$work/src/App" "$work/v1"
delta_change "$work/src"
release 1.1 --previous "$rel"
grep -q '^patches for acme: 2 of 2 changed files, ' "$work/release.out" ||
  fail "not both changed files have patches: $(cat "$work/release.out")"
patch_of() {  # KEY: the hash of the patch of the file with the path key KEY
  patch_lines "$1" 3 "$rel/archives/acme-1.1.psig"
}
app_patch=$(patch_of /App/app.bin)
data_patch=$(patch_of "$data_key")
[[ -n $app_patch && -n $data_patch ]] || fail "no patches in $(cat "$rel/archives/acme-1.1.psig")"
boot_prefix

location=$work/apps
# has LOG PATTERN: a line of LOG (its line ends taken off) matches PATTERN.
has() { grep -q "$2" <(tr -d '\r' <"$1") || fail "no '$2' in $1: $(cat "$1")"; }

quiet_run "$work/install.log" /no-start /location "$(winpath "$location")" "$(winpath "$work/disc-1/acme.desc")"
[[ $status -eq 0 ]] || fail "install of 1.0: status $status: $(cat "$work/install.log"*)"

# update NAME: the update from pkgserver on the release folder; its log is
# $work/NAME.log, the server's $work/standalone.log.
update() {
  start_standalone --repo "$rel"
  printf '<product code="acme" name="Acme" internet="no" listsrc="%s">\r\n</product>\r\n' \
    "http://127.0.0.1:$port/tollan/cgi-bin/package.pl" >"$work/$1.pkl"
  quiet_run "$work/$1.log" /no-start "$(winpath "$work/$1.pkl")"
  [[ $status -eq 0 ]] || fail "update $1: status $status: $(cat "$work/$1.log"*)"
  diff -r "$work/src/App" "$location/App" >/dev/null || fail "the files are not 1.1's ($1)"
  kill "$standalone_pid" && wait "$standalone_pid" 2>/dev/null || true
}

# ---- 1. Both changed files from their patches ----
update patched
has "$work/patched.log" " verified acme (sequence "
for key in /App/app.bin "$data_key"; do
  has "$work/patched.log" " made $key from a patch of the installed file"
done
for key in /App/app.bin "$data_escaped"; do
  ! grep -qF "key=$key " "$work/standalone.log" ||
    fail "the item of $key was asked for: $(cat "$work/standalone.log")"
done
for hash in "$app_patch" "$data_patch"; do
  has "$work/standalone.log" "cmd=4 patch=$hash -> 0"
done

# ---- 2. The program's patch tampered with: the program whole ----
for file in app.bin "doc files/data.txt"; do
  cp "$work/v1/$file" "$location/App/$file"
  touch -d '2000-01-01' "$location/App/$file"
done
tamper "$rel/patches/${app_patch:0:2}/$app_patch"
update tampered
has "$work/tampered.log" " no patch used for /App/app.bin: the patch that arrived is not the one signed"
has "$work/tampered.log" " made $data_key from a patch of the installed file"
has "$work/standalone.log" "key=/App/app.bin -> 0"
echo "ok"
