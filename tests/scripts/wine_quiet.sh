#!/usr/bin/env bash
# The Windows installer in unattended runs under Wine with no display at all
# (a quiet run needs none), in one fresh prefix:
#   1. `Updater.exe /quiet /log FILE X.desc` installs the demo product and
#      exits 0; the files are under drive_c and the log names them;
#   2. the uninstall entry holds every value the system's list of programs
#      reads (wine reg query);
#   3. the entry's "QuietUninstallString", run as the system runs a command,
#      removes the files, the shortcut and the entry without a question;
#   4. a bad option exits 1639.
# Wine hands a Windows exit code to Linux modulo 256 (1639 arrives as 103).
# Uses build/win32 and pkatool of $ORVA_BUILD (default build/asan); builds
# nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo

headless_prefix
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orva Demo'

make_windows_demo "$work/dist" 1
# The publisher the entry shows comes from the product element, which names
# the demo's publisher ($demo_publisher).
boot_prefix

# ---- 1. A quiet install with a log ----
status=0
wine "$win/Updater.exe" /quiet /log "$(winpath "$work/install.log")" \
  "$(winpath "$work/dist/demo.desc")" </dev/null >"$work/install.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "quiet install: status $status: $(cat "$work/install.out")"
programs=$(wine cmd /c echo %ProgramFiles% 2>/dev/null | tr -d '\r')
app=$(unix_path "$programs\\Orva Demo")
for file in DemoApp.exe readme.txt license.txt Documentation/guide.txt; do
  [[ -f $app/$file ]] || fail "not installed: $app/$file"
done
grep -q "placed .*DemoApp.exe ([0-9]* bytes)" "$work/install.log" ||
  fail "the log does not name the program: $(cat "$work/install.log")"
grep -q "exit code 0 after" "$work/install.log" || fail "no exit code in the log"

# ---- 2. The uninstall entry ----
uninstall=$(reg_value "$key" UninstallString)
quiet_uninstall=$(reg_value "$key" QuietUninstallString)
[[ $uninstall == '"'*'\Updater.exe" '*'\Uninstall\DEMO\_.pkl' ]] || fail "UninstallString: $uninstall"
[[ $quiet_uninstall == "${uninstall%%\" *}\" /quiet ${uninstall#*\" }" ]] ||
  fail "QuietUninstallString: $quiet_uninstall (UninstallString: $uninstall)"
for check in "DisplayName=Orva Demo" "DisplayVersion=1.0" "Publisher=$demo_publisher" \
  "InstallLocation=$programs\\Orva Demo\\" "DisplayIcon=$programs\\Orva Demo\\DemoApp.exe" \
  "NoRepair=0x1"; do
  name=${check%%=*}
  value=$(reg_value "$key" "$name")
  [[ $value == "${check#*=}" ]] || fail "$name: '$value', '${check#*=}' expected"
done
size=$(reg_value "$key" EstimatedSize)
[[ $size =~ ^0x[0-9a-f]+$ && $((size)) -gt 0 ]] || fail "EstimatedSize: $size"

# ---- 3. The quiet uninstall command, as the system runs it ----
run_as_system "$quiet_uninstall"
[[ ! -e $app/DemoApp.exe && ! -e $app/readme.txt ]] || fail "files left: $(ls -R "$app")"
[[ -z $(find "$WINEPREFIX/drive_c" -iname 'Orva Demo.lnk') ]] || fail "the shortcut stays"
[[ -z $(reg_value "$key" UninstallString) ]] || fail "the uninstall entry stays"

# ---- 4. A bad option ----
status=0
wine "$win/Updater.exe" /bogus "$(winpath "$work/dist/demo.desc")" </dev/null \
  >"$work/bad.out" 2>&1 || status=$?
[[ $status -eq $((1639 % 256)) ]] || fail "bad option: status $status, 1639 expected"

echo "ok"
