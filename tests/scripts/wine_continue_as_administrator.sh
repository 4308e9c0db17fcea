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
pkatool=$build/pkatool

require_tools wine wineserver Xvfb xdotool import
require_built "$win/Updater.exe" "$win/rename.exe" "$win/DemoApp.exe" "$pkatool"
screenshot_on_failure "$shots/elevate-failure.png"
mkdir -p "$shots"
source "$root/tests/scripts/lib/demo_product.bash"

start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"
export DEMO_APP_REPORT
DEMO_APP_REPORT="Z:$(tr / '\\' <<<"$work/report.txt")"
wait_for() {
  for _ in $(seq 120); do
    "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

DEMO_APP=$win/DemoApp.exe DEMO_UPDATER=$win/Updater.exe pkatool=$pkatool \
  make_demo_product "$work/dist" 1 || fail "the demo product was not built"
wine wineboot -i >/dev/null 2>&1 || fail "the prefix was not made"
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Orva /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Orva /d 800x600 /f >/dev/null 2>&1
wineserver -w
programs=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
app=$programs/$demo_name
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'$demo_name

# ---- 1. The offer ----
ORVA_TEST_NEEDS_ADMINISTRATOR=1 wine "$win/Updater.exe" "$(winpath "$work/dist/demo.desc")" \
  >"$work/first.log" 2>&1 &
first=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$demo_name\$" 2>/dev/null | head -1) || true
[[ -n $window ]] || fail "the choice page did not appear"
sleep 2
import -window root -crop 800x600+0+0 +repage "$shots/elevate-choice.png"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --window "$window" Return 2>/dev/null || true
sleep 2
[[ ! -e $app ]] || fail "Return installed although Install is disabled"

# ---- 2. Accepting it: the button's centre, in client coordinates (110, 220)
# inside the frame's border, caption and menu bar (3 + 19 + 19 pixels). ----
xdotool mousemove --window "$window" 113 261 click 1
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
