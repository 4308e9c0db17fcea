#!/usr/bin/env bash
# The Windows installer from start to end as a Windows user meets it: under
# Wine, in one fresh prefix, on a virtual X display, driven through its real
# window with the mouse and the keyboard.
#   1. The demo product's archives and description are built (Linux pkatool)
#      and Updater.exe is put beside the description, as a publisher ships it.
#   2. Custom Install with the optional documentation unticked, then
#      "Start It Now!".
#   3. The installed files, the uninstall entry (wine reg query) and the
#      Start Menu shortcut (lnkinfo).
#   4. An update from the package server on loopback fetches only the changed
#      and the new files (four of 1 MiB), with the progress page seen during
#      a slow transfer, once with real bytes, speed and time left.
#   5. The uninstall entry's command, run as the system's uninstaller runs it,
#      asks, and removes the files, the shortcut and the entry.
# Screenshots: build/win32/screenshots/e2e-*.png. Uses the Windows build in
# build/win32 and pkatool and pkgserver of $ORVA_BUILD (default build/asan);
# builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"

# scripts/setup.sh installs every tool: a missing one is a broken set-up.
need_windows_demo pkgserver
require_tools Xvfb xdotool import lnkinfo
fresh_screenshots e2e
started=$SECONDS

start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"
# The demo program appends what it found to this report.
demo_report_to "$work/report.txt"

shot() { import -window root -crop 800x600+0+0 +repage "$shots/e2e-$1.png"; }

# click WINDOW X Y: a click at client coordinates of the installer's window,
# and a moment for the page to draw what it did.
click() {
  click_client "$@"
  sleep 0.5
}
# close_demo_program [SHOT]: the demo program shows a window of its own (no
# console); takes the screenshot SHOT of it, then clicks its Close button
# (client 388..468 x 132..158, inside a border and a caption of 3 + 19 pixels).
close_demo_program() {
  local demo
  demo=$(windows_named "$demo_name App" | head -1) || fail "the demo program showed no window"
  sleep 0.5
  [[ -n ${1:-} ]] && shot "$1"
  xdotool mousemove --window "$demo" $((428 + 3)) $((145 + 22)) click 1
  wait_gone "$demo_name App" || fail "the demo program's Close left its window open"
}
# Client coordinates of the controls (the window's and choice page's layout).
popup_at=(110 21)
docs_checkbox_at=(68 83)
result_button_at=(90 220)

# ---- 1. The product as its publisher ships it, in a fresh prefix ----
make_windows_demo "$work/v1" 1
DEMO_LARGE_FILES=4 make_windows_demo "$work/v2" 2
dist=$work/v1
cp "$win/Updater.exe" "$dist/Updater.exe"
boot_prefix
use_virtual_desktop
echo "prefix ready after $((SECONDS - started)) s"

programs=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
common=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' CommonFilesDir)
[[ -n $common && $programs != "$WINEPREFIX/drive_c/" ]] || fail "no program folders in the registry"
sandbox_win=$common\\Varnholt\\Internet
sandbox=$(unix_path "$sandbox_win")
app=$programs/$demo_name
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Varnholt
shortcut=$menu/$demo_name.lnk

# ---- 2. Custom Install without the documentation, then Start It Now! ----
wine "$dist/Updater.exe" >"$work/install.log" 2>&1 &
installer=$!
window=$(windows_named "$demo_name" | head -1) || fail "the installer's window did not appear"
sleep 1
shot 01-choice-easy
# The pop-up opens on a click; Down and Return pick Custom Install.
click "$window" "${popup_at[@]}"
xdotool key Down Return
sleep 0.5
shot 02-choice-custom
click "$window" "${docs_checkbox_at[@]}"
shot 03-choice-custom-unticked
# Return presses the default button, Install.
xdotool key Return
wait_for grep -q '^app=' "$sandbox/inet_registry" || fail "the install did not finish"
sleep 1
shot 04-installed
[[ -f $app/DemoApp.exe ]] || fail "nothing installed: $(ls -R "$programs" 2>&1 | head -20)"
click "$window" "${result_button_at[@]}"
wait_for grep -q "Demo App ran" "$work/report.txt" || fail "Start It Now! did not start the program"
grep -q "Found launch file .*tollan_DEMO.lch, mode byte 0" "$work/report.txt" ||
  fail "the program found no launch file: $(cat "$work/report.txt")"
wait_gone "$demo_name" || fail "the installer did not quit after starting the program"
wait "$installer" || true
close_demo_program 04b-demo-program

# ---- 3. Files, uninstall entry and shortcut ----
for file in DemoApp.exe readme.txt license.txt; do
  [[ -f $app/$file ]] || fail "not installed: $app/$file"
done
cmp -s "$app/DemoApp.exe" "$win/DemoApp.exe" || fail "the installed program differs from the packed one"
[[ ! -e $app/Documentation ]] || fail "the unticked documentation was installed"
for file in Updater.exe rename.exe; do
  [[ -f $sandbox/$file ]] || fail "the installer's $file is not in the sandbox folder"
done
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'$demo_name
[[ $(reg_value "$entry" DisplayName) == "$demo_name" ]] || fail "DisplayName: $(wine reg query "$entry" /reg:32 2>&1)"
expected="\"$sandbox_win\\Updater.exe\" $sandbox_win\\Uninstall\\$demo_code\\_.pkl"
[[ $(reg_value "$entry" UninstallString) == "$expected" ]] ||
  fail "UninstallString: $(reg_value "$entry" UninstallString), expected $expected"
[[ -f $sandbox/Uninstall/$demo_code/_.pkl ]] || fail "no uninstall index"
[[ -f $shortcut ]] || fail "no shortcut: $(ls -R "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" 2>&1)"
lnkinfo "$shortcut" >"$work/lnkinfo.txt" 2>&1 || fail "lnkinfo: $(cat "$work/lnkinfo.txt")"
target=$(tr -d '\r' <"$work/lnkinfo.txt" | sed -n 's/^\s*Local path\s*: //p')
[[ ${target,,} == "$(tr 'A-Z' 'a-z' <<<"$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)\\$demo_name\\DemoApp.exe")" ]] ||
  fail "shortcut target: $target"
grep -qE "^\s*Description\s*: $demo_name\$" "$work/lnkinfo.txt" || fail "shortcut: $(cat "$work/lnkinfo.txt")"

# ---- 4. Update from the package server: only the changed and new files ----
start_standalone --repo "$work/v2/repo" --delay-ms 2500
write_demo_update_list "$work/update.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
before_license=$(stat -c %Y.%s "$app/license.txt")
: >"$work/report.txt"
wine "$sandbox_win\\Updater.exe" "$(winpath "$work/update.pkl")" >"$work/update.log" 2>&1 &
updater=$!
wait_for grep -q '^cmd=1 ' "$work/standalone.log" || fail "the list was not asked for"
sleep 1
shot 05-update-getting-list
wait_for grep -q '^cmd=2 ' "$work/standalone.log" || fail "no item was fetched"
sleep 1
shot 06-update-progress
# Once the last item has been asked for, the earlier ones have come: the
# page counts real bytes, a speed and the time left.
items_asked() { (($(grep -c '^cmd=2 ' "$work/standalone.log") >= $1)); }
wait_for items_asked 5 || fail "the last item was not asked for"
sleep 1
shot 06b-update-progress-bytes
wait_for grep -q "Demo App ran" "$work/report.txt" || fail "the update did not end by starting the program"
grep -q "mode byte 1" "$work/report.txt" || fail "not started as after an update: $(cat "$work/report.txt")"
wait_gone "$demo_name" || fail "the installer did not quit after the update"
wait "$updater" || true
close_demo_program
items=$(grep -c '^cmd=2 ' "$work/standalone.log") || true
[[ $items -eq 5 ]] || fail "$items items fetched, 5 expected: $(cat "$work/standalone.log")"
grep -q "^cmd=2 archive=$demo_code key=/Orva%20Demo/readme.txt -> 0\$" "$work/standalone.log" ||
  fail "not the readme: $(cat "$work/standalone.log")"
for k in 1 2 3 4; do
  cmp -s "$app/Data/part$k.bin" <(python3 -c "import random,sys; r=random.Random(11); [r.randbytes(1<<20) for _ in range($k - 1)]; sys.stdout.buffer.write(r.randbytes(1<<20))") ||
    fail "Data/part$k.bin was not fetched whole"
done
cmp -s <(tr -d '\r' <"$app/readme.txt") "$root/demo/product/version2/main/$demo_name/readme.txt" ||
  fail "the readme was not updated"
[[ $(stat -c %Y.%s "$app/license.txt") == "$before_license" ]] || fail "license.txt changed"

# ---- 5. Uninstall through the entry, as the system's uninstaller runs it ----
wine uninstaller --remove "$demo_name" >"$work/uninstall.log" 2>&1 &
uninstaller=$!
window=$(windows_named "$demo_name" | head -1) || fail "the uninstall window did not appear"
sleep 1
shot 07-uninstall-choice
xdotool key Return
windows_named "$demo_name" 2 >/dev/null || fail "no confirmation was asked"
sleep 0.5
shot 08-uninstall-confirm
xdotool key Return
wait_for test ! -e "$sandbox/Uninstall/$demo_code" || fail "the uninstall did not finish"
sleep 1
shot 09-uninstalled
xdotool key alt+x
wait_gone "$demo_name" || fail "Exit did not close the installer"
wait "$uninstaller" || true
[[ ! -e $app ]] || fail "the product's folder stays: $(ls -R "$app")"
[[ ! -e $shortcut ]] || fail "the shortcut stays"
[[ ! -e $menu ]] || fail "the empty maker's folder stays in the Start Menu"
wine reg query "$entry" /reg:32 >/dev/null 2>&1 && fail "the uninstall entry stays"

wineserver -k || true
echo "wine_end_to_end: passed in $((SECONDS - started)) s; screenshots in $shots"
