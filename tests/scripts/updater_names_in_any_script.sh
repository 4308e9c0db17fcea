#!/usr/bin/env bash
# A product whose name, folders and files are written in Cyrillic, Greek, CJK
# and Arabic letters, through the real programs (quiet runs under a hermetic
# HOME):
#   1. installed from its description, which pkatool writes as UTF-8 and
#      declares so: every name on disk and in the uninstall entry is the one
#      packed;
#   2. updated from the package server, whose list carries the names as
#      they are: the changed file is fetched and replaced;
#   3. uninstalled from its uninstall list: every file and folder goes;
#   4. a description written by hand in Windows-1252, without the mark, is
#      read in that code page: its publisher, named with Latin-1 letters,
#      is named so in the uninstall entry, and the product uninstalls.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
require_built "$pkatool"
pkgserver=$build/pkgserver
require_built "$pkgserver"
source "$(dirname "$0")/lib/pkgserver.bash"
ok=0

name='Пример Ελληνικά'
root='Пример 日本語'
sub='عربي'
greek='Ελληνικά.txt'
cjk='日本語.txt'
arabic='ملف.txt'

# stage VERSION: the product's folder with a text that names the version.
stage() {
  local dir=$work/stage-$1/$root
  mkdir -p "$dir/$sub"
  printf 'Greek, version %s\n' "$1" >"$dir/$greek"
  printf 'CJK\n' >"$dir/$cjk"
  printf 'Arabic\n' >"$dir/$sub/$arabic"
  find "$work/stage-$1" -exec touch -h -d @1704110400 {} +
  if [[ $1 == 2.0 ]]; then touch -d @1704200000 "$dir/$greek"; fi
}
stage 1.0
stage 2.0
mkdir -p "$work/v1" "$work/repo/archives" "$work/repo/products"
"$pkatool" pack "$work/stage-1.0/$root" -o "$work/v1/uni.pka" --code uni --name "$name" \
  --version 1.0 >/dev/null || fail "pack 1.0"
"$pkatool" desc -o "$work/v1/uni.desc" --code uni --name "$name" --version 1.0 --internet no \
  "$work/v1/uni.pka" >/dev/null || fail "describe 1.0"
[[ $(head -c 3 "$work/v1/uni.desc" | od -An -tx1 | tr -d ' ') == efbbbf ]] ||
  fail "the description does not declare UTF-8: $(od -c "$work/v1/uni.desc" | head -2)"
"$pkatool" pack "$work/stage-2.0/$root" -o "$work/repo/archives/uni-2.0.pka" --code uni \
  --name "$name" --version 2.0 >/dev/null || fail "pack 2.0"
printf 'code: uni\nname: %s\nversion: 2.0\narchive: uni-2.0\n' "$name" >"$work/repo/products/uni.txt"

home=$(hermetic names)
location=$work/apps
product=$location/$root
uninstall=$home/.local/share/Varnholt/Internet/Uninstall
registry=$home/.config/orva/registry.ini

# ---- 1. Installed from the UTF-8 description ----
quiet "$home" --quiet --no-start --location "$location" "$work/v1/uni.desc"
expect_status $ok "install"
for file in "$greek" "$cjk" "$sub/$arabic"; do
  [[ -f $product/$file ]] || fail "not installed: $product/$file ($(ls -R "$location"))"
done
grep -qxF "DisplayName=$name" "$registry" || fail "uninstall entry without the name: $(cat "$registry")"
grep -q "^InstallLocation=.*$root" "$registry" || fail "uninstall entry without the folder: $(cat "$registry")"

# ---- 2. Updated from the package server ----
start_standalone --repo "$work/repo"
printf '\xEF\xBB\xBF<product code="uni" name="%s" internet="no" listsrc="http://127.0.0.1:%s/tollan/cgi-bin/package.pl">\r\n</product>\r\n' \
  "$name" "$port" >"$work/update.pkl"
quiet "$home" --quiet --no-start "$work/update.pkl"
expect_status $ok "update"
[[ $(cat "$product/$greek") == 'Greek, version 2.0' ]] || fail "not updated: $(cat "$product/$greek")"
# Only the changed file is fetched: the others are found up to date by the
# names the list gives.
[[ $(grep -c '^cmd=2 ' "$work/standalone.log") -eq 1 ]] ||
  fail "one file expected from the server: $(cat "$work/standalone.log")"
for file in "$cjk" "$sub/$arabic"; do
  [[ -f $product/$file ]] || fail "lost in the update: $product/$file"
done
# The records name the files as they are, so that the uninstall finds them.
ls "$uninstall/uni" >/dev/null || fail "no uninstall records"

# ---- 3. Uninstalled ----
quiet "$home" --quiet "$uninstall/uni/_.pkl"
expect_status $ok "uninstall"
[[ ! -e $product ]] || fail "left after the uninstall: $(ls -R "$product")"
grep -qF "$name" "$registry" 2>/dev/null && fail "uninstall entry stays: $(cat "$registry")"

# ---- 4. A Windows-1252 description without the mark ----
mkdir -p "$work/ansi/stage/Caf"$'\xc3\xa9'
printf 'latin\n' >"$work/ansi/stage/Caf"$'\xc3\xa9'"/readme.txt"
"$pkatool" pack "$work/ansi/stage/Caf"$'\xc3\xa9' -o "$work/ansi/lat.pka" --code lat --name Latin \
  --version 1.0 >/dev/null || fail "pack the Latin-1 product"
# "Café Müller" in Windows-1252: é is E9, ü is FC.
printf '<product code="lat" name="Latin" publisher="Caf\xe9 M\xfcller" version="1.0" internet="no">\r\n\t<fileset code="lat" name="Caf\xe9" version="1.0">\r\n\t</fileset>\r\n</product>\r\n' \
  >"$work/ansi/lat.desc"
quiet "$home" --quiet --no-start --location "$location" "$work/ansi/lat.desc"
expect_status $ok "install from the Windows-1252 description"
[[ -f "$location/Café/readme.txt" ]] || fail "Latin-1 product not installed: $(ls -R "$location")"
grep -qxF "Publisher=Café Müller" "$registry" ||
  fail "the Windows-1252 name was not read in its code page: $(cat "$registry")"
quiet "$home" --quiet "$uninstall/lat/_.pkl"
expect_status $ok "uninstall the Latin-1 product"
[[ ! -e "$location/Café" ]] || fail "Latin-1 product left: $(ls -R "$location")"

echo "updater_names_in_any_script: all cases passed"
