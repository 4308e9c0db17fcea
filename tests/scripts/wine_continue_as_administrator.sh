#!/usr/bin/env bash
# Continuing as administrator through the real window under Wine, on a
# virtual display, with the test seam that makes the location need an
# administrator (ORVA_TEST_NEEDS_ADMINISTRATOR=1):
#   1. the choice page shows "Continue as Administrator..." and Install is
#      disabled (Return, which presses the default button, installs nothing);
#   2. a click on it starts Updater.exe again through ShellExecuteExA
#      ("runas") on a hand-off list, and the first copy ends with status 0;
#   3. the second copy installs the product into Program Files for all users
#      (HKLM entry) without asking, and leaves no hand-off list behind.
# Uses build/win32 and pkatool of $ORVA_BUILD (default build/asan); builds
# nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo
require_tools Xvfb xdotool import
fresh_screenshots elevate

start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"
demo_report_to "$work/report.txt"

make_windows_demo "$work/dist" 1
boot_prefix
use_virtual_desktop
programs=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
app=$programs/$demo_name
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'$demo_name

# ---- 1. The offer ----
ORVA_TEST_NEEDS_ADMINISTRATOR=1 wine "$win/Updater.exe" "$(winpath "$work/dist/demo.desc")" \
  >"$work/first.log" 2>&1 &
first=$!
window=$(windows_named "$demo_name" | head -1) || fail "the choice page did not appear"
sleep 2
import -window root -crop 800x600+0+0 +repage "$shots/elevate-choice.png"
press "$window" Return
sleep 2
[[ ! -e $app ]] || fail "Return installed although Install is disabled"

# ---- 2. Accepting it: the button's centre, in client coordinates (110, 220). ----
click_client "$window" 110 220
for _ in $(seq 60); do
  kill -0 "$first" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$first" 2>/dev/null && fail "the first copy did not end"
status=0
wait "$first" || status=$?
[[ $status -eq 0 ]] || fail "the first copy ended with status $status"

# ---- 3. The second copy installs for all users ----
wait_for test -f "$app/DemoApp.exe" || fail "the second copy installed nothing: $(ls "$programs")"
wait_for grep -q "Demo App ran" "$work/report.txt" || fail "the second copy did not finish"
[[ -f $app/readme.txt && -f $app/Documentation/guide.txt ]] || fail "files missing: $(ls -R "$app")"
[[ $(reg_value "$entry" DisplayName) == "$demo_name" ]] || fail "no entry under HKLM"
wine reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$demo_name" /reg:32 \
  >/dev/null 2>&1 && fail "an entry under HKCU"
leftover=$(find "$WINEPREFIX/drive_c/users" -maxdepth 5 -path '*Temp*' -name '[0-9]*.pkl' 2>/dev/null)
[[ -z $leftover ]] || fail "hand-off lists left: $leftover"

echo "ok"
