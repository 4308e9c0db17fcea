#!/usr/bin/env bash
# The Windows installer under Wine with a product whose name, folders and
# files are written in Cyrillic, Greek, CJK and Arabic letters, from a UTF-8
# description, in quiet runs (no display):
#   1. installed: the files are under drive_c by their names, the Start Menu
#      shortcut carries the product's name, and the uninstall entry (read
#      back with `wine reg export`, whose file keeps every character, where
#      `wine reg query` prints in the console's code page) names the product
#      and its folder;
#   2. updated from the package server: the changed file is replaced;
#   3. uninstalled with the entry's quiet command: files, shortcut and entry
#      go;
#   4. a product from a Windows-1252 description without the mark installs
#      with its Latin-1 publisher read in the system's ANSI code page.
# Uses build/win32 and pkatool, pkgserver of $ORVA_BUILD (default build/asan).
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver
require_tools iconv

name='Пример Ελληνικά'
root_name='Пример 日本語'
sub='عربي'
greek='Ελληνικά.txt'
arabic='ملف.txt'
program='Пример.exe'
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"

# stage VERSION: the product's folder; version 2.0 changes one text.
stage() {
  local dir=$work/stage-$1/$root_name
  mkdir -p "$dir/$sub" "$work/stage-$1/setup/$name"
  cp "$win/DemoApp.exe" "$dir/$program"
  printf 'Greek, version %s\n' "$1" >"$dir/$greek"
  printf 'Arabic\n' >"$dir/$sub/$arabic"
  cp "$win/Updater.exe" "$win/rename.exe" "$work/stage-$1/setup/$name/"
  find "$work/stage-$1" -exec touch -h -d @1704110400 {} +
  if [[ $1 == 2.0 ]]; then touch -d @1704200000 "$dir/$greek"; fi
}
# pack VERSION OUT: the product's archive and the installer's (uninstall.pka).
pack() {
  "$pkatool" pack "$work/stage-$1/$root_name" -o "$2/uni.pka" --code uni --name "$name" \
    --version "$1" --overlay "$work/main.overlay" >/dev/null || fail "pack $1"
  "$pkatool" pack "$work/stage-$1/setup/$name" -o "$2/uninstall.pka" --code uni_setup \
    --name Installer --version 1.0 --overlay "$work/setup.overlay" --no-uninstall >/dev/null ||
    fail "pack the installer"
}
# Overlays are list text: UTF-8, declared with the mark.
printf '\xEF\xBB\xBF<folder name="%s">\r\n\t<file name="%s" launch link>\r\n</folder>\r\n' \
  "$root_name" "$program" >"$work/main.overlay"
printf '\xEF\xBB\xBF<folder name="%s">\r\n\t<file name="Updater.exe" dest_sb>\r\n\t<file name="rename.exe" dest_sb>\r\n</folder>\r\n' \
  "$name" >"$work/setup.overlay"
stage 1.0
stage 2.0
mkdir -p "$work/dist" "$work/repo/archives" "$work/repo/products"
pack 1.0 "$work/dist"
"$pkatool" desc -o "$work/dist/uni.desc" --code uni --name "$name" --version 1.0 --internet no \
  "$work/dist/uni.pka" >/dev/null || fail "describe"
pack 2.0 "$work/repo/archives"
mv "$work/repo/archives/uni.pka" "$work/repo/archives/uni-2.0.pka"
mv "$work/repo/archives/uninstall.pka" "$work/repo/archives/uni_setup.pka"
printf 'code: uni\nname: %s\nversion: 2.0\narchive: uni_setup\narchive: uni-2.0\n' "$name" \
  >"$work/repo/products/uni.txt"

# entry_value NAME: a value of the uninstall entry, from the exported key.
entry_value() {
  rm -f "$work/entry.reg"
  wine reg export "$key" "$(winpath "$work/entry.reg")" >/dev/null 2>&1 || return 0
  iconv -f UTF-16LE -t UTF-8 "$work/entry.reg" | tr -d '\r' |
    sed -n "s/^\"$1\"=\"\\(.*\\)\"\$/\\1/p" | sed -e 's/\\"/"/g' -e 's/\\\\/\\/g'
}

headless_prefix
boot_prefix
programs=$(wine cmd /c echo %ProgramFiles% 2>/dev/null | tr -d '\r')
app=$(unix_path "$programs")/$root_name

# ---- 1. Installed ----
quiet_run "$work/install.log" "$(winpath "$work/dist/uni.desc")"
[[ $status -eq 0 ]] || fail "install: status $status: $(cat "$work/install.log.out" "$work/install.log")"
for file in "$program" "$greek" "$sub/$arabic"; do
  [[ -f $app/$file ]] || fail "not installed: $app/$file ($(ls -R "$(dirname "$app")"))"
done
link=$(find "$WINEPREFIX/drive_c" -name "$name.lnk")
[[ -n $link ]] || fail "no shortcut named '$name.lnk': $(find "$WINEPREFIX/drive_c" -name '*.lnk')"
[[ $(entry_value DisplayName) == "$name" ]] || fail "DisplayName: '$(entry_value DisplayName)'"
[[ $(entry_value InstallLocation) == "$programs\\$root_name\\" ]] ||
  fail "InstallLocation: '$(entry_value InstallLocation)'"

# ---- 2. Updated from the package server ----
start_standalone --repo "$work/repo"
printf '\xEF\xBB\xBF<product code="uni" name="%s" internet="no" listsrc="http://127.0.0.1:%s/tollan/cgi-bin/package.pl">\r\n</product>\r\n' \
  "$name" "$port" >"$work/update.pkl"
quiet_run "$work/update.log" /no-start "$(winpath "$work/update.pkl")"
[[ $status -eq 0 ]] || fail "update: status $status: $(cat "$work/update.log.out" "$work/update.log")"
[[ $(cat "$app/$greek") == 'Greek, version 2.0' ]] || fail "not updated: $(cat "$app/$greek")"

# ---- 3. Uninstalled with the entry's quiet command ----
run_as_system "$(entry_value QuietUninstallString)"
[[ ! -e $app ]] || fail "left after the uninstall: $(ls -R "$app")"
[[ -z $(find "$WINEPREFIX/drive_c" -name "$name.lnk") ]] || fail "the shortcut stays"
[[ -z $(entry_value DisplayName) ]] || fail "the uninstall entry stays"

# ---- 4. A Windows-1252 description without the mark ----
mkdir -p "$work/ansi/stage/Latin"
printf 'latin\n' >"$work/ansi/stage/Latin/readme.txt"
"$pkatool" pack "$work/ansi/stage/Latin" -o "$work/ansi/lat.pka" --code lat --name Latin \
  --version 1.0 >/dev/null || fail "pack the Latin-1 product"
cp "$work/dist/uninstall.pka" "$work/ansi/"
# "Café Müller" in Windows-1252, the code page of Wine's English prefix.
printf '<product code="lat" name="Latin" publisher="Caf\xe9 M\xfcller" version="1.0" internet="no">\r\n\t<fileset code="lat" name="Latin" version="1.0">\r\n\t</fileset>\r\n</product>\r\n' \
  >"$work/ansi/lat.desc"
quiet_run "$work/ansi.log" /no-start "$(winpath "$work/ansi/lat.desc")"
[[ $status -eq 0 ]] || fail "Latin-1 install: status $status: $(cat "$work/ansi.log.out")"
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Latin"
[[ $(entry_value Publisher) == 'Café Müller' ]] || fail "Publisher: '$(entry_value Publisher)'"

echo "ok"
