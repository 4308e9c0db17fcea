#!/usr/bin/env bash
# A standard user's installation under Wine: every run unattended, in one
# fresh prefix with no display.
#   1. `Updater.exe /quiet /per-user X.desc` installs the demo product for
#      this user and starts it at the end (as "Start It Now!" does): the files
#      under %LOCALAPPDATA%\Programs, the installer in the user's own shared
#      files folder, the shortcut in the user's own Start Menu, the uninstall
#      entry under HKCU (wine reg query);
#   2. an update from the package server, started without any scope option,
#      finds the product's scope from its records and stays in it;
#   3. the entry's "QuietUninstallString", run as the system runs it, removes
#      the files, the shortcut and the entry.
# After every step nothing of the product is under HKLM, Program Files or
# the machine's Common Files, and no machine-wide Start Menu folder exists.
# Uses build/win32 and pkatool and pkgserver of $ORVA_BUILD (default
# build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver

headless_prefix
demo_report_to "$work/report.txt"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\'$demo_name
shell_folder() {
  reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' "$1"
}

make_windows_demo "$work/v1" 1
make_windows_demo "$work/v2" 2
boot_prefix
wineserver -w

local_win=$(shell_folder 'Local AppData')
programs_win=$(shell_folder 'Programs')
machine_programs=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
machine_common=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' CommonFilesDir)")
machine_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varnholt
[[ -n $local_win && -n $programs_win ]] || fail "no user folders in the registry"
[[ $machine_programs != "$WINEPREFIX/drive_c/" && $machine_common != "$WINEPREFIX/drive_c/" ]] ||
  fail "no machine folders in the registry"
sandbox_win=$local_win\\Varnholt\\Internet
sandbox=$(unix_path "$sandbox_win")
app=$(unix_path "$local_win\\Programs\\$demo_name")
shortcut=$(unix_path "$programs_win\\Varnholt\\$demo_name.lnk")

# nothing_machine_wide STEP: no trace of the product where all users' things go.
nothing_machine_wide() {
  wine reg query "HKLM\\$uninstall_key" /reg:32 >/dev/null 2>&1 &&
    fail "$1: an entry under HKLM"
  [[ ! -e $machine_programs/$demo_name ]] || fail "$1: the product is under Program Files"
  [[ ! -e $machine_common/Varnholt ]] || fail "$1: the maker's folder is under Common Files"
  [[ ! -e $machine_menu ]] || fail "$1: the all-users Start Menu has the maker's folder"
}

# ---- 1. A quiet install for this user, started at its end ----
status=0
wine "$win/Updater.exe" /quiet /per-user "$(winpath "$work/v1/demo.desc")" </dev/null \
  >"$work/install.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "per-user install: status $status: $(cat "$work/install.out")"
for file in DemoApp.exe readme.txt license.txt Documentation/guide.txt; do
  [[ -f $app/$file ]] || fail "not installed: $app/$file"
done
for file in Updater.exe rename.exe inet_registry Uninstall/$demo_code/_.pkl; do
  [[ -f $sandbox/$file ]] || fail "not in the user's shared files folder: $file"
done
[[ -f $shortcut ]] || fail "no shortcut in the user's Start Menu: $shortcut"
wait_for grep -q "Demo App ran" "$work/report.txt" || fail "the program was not started"
expected="\"$sandbox_win\\Updater.exe\" $sandbox_win\\Uninstall\\$demo_code\\_.pkl"
[[ $(reg_value "HKCU\\$uninstall_key" UninstallString) == "$expected" ]] ||
  fail "HKCU UninstallString: '$(reg_value "HKCU\\$uninstall_key" UninstallString)', $expected expected"
[[ $(reg_value "HKCU\\$uninstall_key" InstallLocation) == "$local_win\\Programs\\$demo_name\\" ]] ||
  fail "HKCU InstallLocation: $(reg_value "HKCU\\$uninstall_key" InstallLocation)"
nothing_machine_wide install

# ---- 2. An update with no scope option stays in the product's scope ----
start_standalone --repo "$work/v2/repo"
write_demo_update_list "$work/update.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
status=0
wine "$sandbox_win\\Updater.exe" /quiet /no-start "$(winpath "$work/update.pkl")" </dev/null \
  >"$work/update.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "update: status $status: $(cat "$work/update.out")"
cmp -s <(tr -d '\r' <"$app/readme.txt") "$root/demo/product/version2/main/$demo_name/readme.txt" ||
  fail "the readme was not updated"
[[ $(reg_value "HKCU\\$uninstall_key" DisplayVersion) == 2.0 ]] ||
  fail "DisplayVersion after the update: $(reg_value "HKCU\\$uninstall_key" DisplayVersion)"
nothing_machine_wide update

# ---- 3. The quiet uninstall command, as the system runs it ----
quiet_uninstall=$(reg_value "HKCU\\$uninstall_key" QuietUninstallString)
[[ -n $quiet_uninstall ]] || fail "no QuietUninstallString under HKCU"
run_as_system "$quiet_uninstall"
[[ ! -e $app ]] || fail "the product's folder stays: $(ls -R "$app")"
[[ ! -e $shortcut ]] || fail "the shortcut stays"
[[ ! -e $sandbox/Uninstall/$demo_code ]] || fail "the product's records stay"
wine reg query "HKCU\\$uninstall_key" /reg:32 >/dev/null 2>&1 && fail "the HKCU entry stays"
nothing_machine_wide uninstall

echo "ok"
