#!/usr/bin/env bash
# The Windows installer used with the keyboard alone, under Wine on a
# virtual X display: no click anywhere. The demo product is installed with
# Custom Install and its documentation unticked (arrow keys in the pop-up
# and the tree, Tab and Shift+Tab between the controls, Space on the tree
# and on the Install button), the result page is left with Escape; the
# uninstall entry's run is answered with Return (the default button, then
# the confirmation's Yes) and left with Alt+X (E&xit); the choice page in
# Arabic, mirrored, is left with Escape.
#
# Keys go to the window once it shows what they act on: the page is told by
# what is drawn where its controls lie (a screenshot of the window, polled),
# never by a fixed wait. Screenshots: build/win32/screenshots/keys-*.png.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"

need_windows_demo
require_tools Xvfb xdotool import convert
fresh_screenshots keys
start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"

shot() { import -window root -crop 800x600+0+0 +repage "$shots/keys-$1.png"; }

# drawn WINDOW LEFT TOP RIGHT BOTTOM: whether anything is drawn in that area
# of the window's client area (pixels at 96 DPI): the area is not one
# colour. The client area starts inside the frame's border, caption and
# menu bar (3 + 19 + 19 pixels in a fresh prefix).
drawn() {
  local width=$(($4 - $2)) height=$(($5 - $3))
  import -window "$1" -crop "${width}x${height}+$(($2 + 3))+$(($3 + 41))" +repage "$work/area.png" 2>/dev/null &&
    [[ $(convert "$work/area.png" -format '%[fx:standard_deviation > 0.02 ? 1 : 0]' info:) == 1 ]]
}
# The choice page: its location box's lower edge (any layout direction).
choice_page_shown() { drawn "$1" 30 186 464 200; }
# The status page's result button ("Start It Now!"), shown at the end of an
# install; nothing is drawn there on the progress page.
result_button_shown() { drawn "$1" 20 208 160 232; }

# keys WINDOW KEY...: the keys, to the window brought to the front.
keys() {
  local window=$1
  shift
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key --delay 50 "$@"
}

# exit_with_alt_x WINDOW TITLE: presses Alt+X until the window goes. Alt+X
# does nothing while the pass runs (its Cancel has no X), so it is pressed
# again until the page with E&xit has come.
exit_with_alt_x() {
  for _ in $(seq 20); do
    keys "$1" alt+x
    wait_gone "$2" 3 && return 0
  done
  return 1
}

make_windows_demo "$work/v1" 1
dist=$work/v1
cp "$win/Updater.exe" "$dist/Updater.exe"
boot_prefix
use_virtual_desktop

programs=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
common=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' CommonFilesDir)
[[ -n $common && $programs != "$WINEPREFIX/drive_c/" ]] || fail "no program folders in the registry"
sandbox=$(unix_path "$common\\Varnholt\\Internet")
app=$programs/$demo_name
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'$demo_name

# ---- 1. Custom Install without the documentation, keys only ----
wine "$dist/Updater.exe" >"$work/install.log" 2>&1 &
installer=$!
window=$(windows_named "$demo_name" | head -1) || fail "the installer's window did not appear"
wait_for choice_page_shown "$window" || { shot install-no-choice; fail "the choice page did not come"; }
shot 01-choice
# The page opens with the focus on the pop-up: Down picks Custom Install,
# which shows the tree; Tab goes to the tree, Home selects its first item
# (the group Extras) and Space unticks it with the documentation in it.
keys "$window" Down Tab Home space
# Shift+Tab back to the pop-up, then Tab through the tree and Choose... to
# Install, which Space presses.
keys "$window" shift+Tab Tab Tab Tab
shot 02-custom-on-install
keys "$window" space
wait_for grep -q '^app=' "$sandbox/inet_registry" || { shot install-stuck; fail "the install did not finish"; }
wait_for result_button_shown "$window" || { shot install-no-result; fail "the result page did not come"; }
shot 03-installed
# Escape presses Exit.
keys "$window" Escape
wait_gone "$demo_name" 20 || { shot install-escape; fail "Escape did not leave the installer"; }
wait "$installer" || true
[[ -f $app/DemoApp.exe ]] || fail "nothing installed: $(ls -R "$programs" 2>&1 | head -20)"
[[ ! -e $app/$demo_docs_name ]] || fail "the unticked documentation was installed"
[[ $(reg_value "$entry" DisplayName) == "$demo_name" ]] || fail "no uninstall entry"

# ---- 2. Uninstall through the entry, keys only ----
wine uninstaller --remove "$demo_name" >"$work/uninstall.log" 2>&1 &
uninstaller=$!
window=$(windows_named "$demo_name" | head -1) || fail "the uninstall window did not appear"
wait_for choice_page_shown "$window" || { shot uninstall-no-choice; fail "the uninstall page did not come"; }
shot 04-uninstall-choice
# Return presses the default button, Uninstall; the confirmation's default
# is Yes.
keys "$window" Return
confirm=$(windows_named "$demo_name" 2 | tail -1) || fail "no confirmation was asked"
shot 05-uninstall-confirm
keys "$confirm" Return
wait_for test ! -e "$sandbox/Uninstall/$demo_code" || { shot uninstall-stuck; fail "the uninstall did not finish"; }
exit_with_alt_x "$window" "$demo_name" || { shot uninstall-alt-x; fail "Alt+X did not leave the installer"; }
wait "$uninstaller" || true
[[ ! -e $app ]] || fail "the product's folder stays: $(ls -R "$app")"
wine reg query "$entry" /reg:32 >/dev/null 2>&1 && fail "the uninstall entry stays"

# ---- 3. The choice page in Arabic: mirrored, left with Escape ----
wine "$dist/Updater.exe" /language ar >"$work/arabic.log" 2>&1 &
arabic=$!
window=$(windows_named "$demo_name" | head -1) || fail "the Arabic window did not appear"
wait_for choice_page_shown "$window" || { shot arabic-no-choice; fail "the Arabic choice page did not come"; }
shot 06-arabic-choice
keys "$window" Escape
wait_gone "$demo_name" 20 || { shot arabic-escape; fail "Escape did not leave the Arabic page"; }
wait "$arabic" || true
[[ ! -e $app ]] || fail "leaving the page installed something"

echo "$script_name: passed; screenshots in $shots"
