#!/usr/bin/env bash
# The Windows installer's layouts at 96 and 144 DPI (LogPixels in the
# prefix's registry), under Wine on a virtual display, each in a fresh
# prefix: the choice page in its Custom form, the same page when the
# location needs an administrator (the test seam), and the progress page of
# an update fetched slowly from the package server. The window must grow
# with the DPI (a layout that ignored it would keep its 96-DPI size) and
# fit on the desktop. Screenshots: build/win32/screenshots/dpi-*.png, for a
# person to look at (nothing clipped, nothing overlapping).
# Uses build/win32 and pkatool and pkgserver of $ORVA_BUILD (default
# build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver
require_tools Xvfb xdotool import
fresh_screenshots dpi

start_xvfb 1280x960x24

make_windows_demo "$work/v1" 1
make_windows_demo "$work/v2" 2
start_standalone --repo "$work/v2/repo" --delay-ms 4000
write_demo_update_list "$work/update.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"

# window_of TITLE: the visible window so titled (waits up to 60 s).
window_of() { windows_named "$1" | head -1; }
# width_of WINDOW: its width in pixels.
width_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
shot() { import -window root -crop 1100x820+0+0 +repage "$shots/dpi-$1.png"; }

declare -A widths
for dpi in 96 144; do
  wine_prefix "$scratch/prefix-$dpi"
  boot_prefix
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  use_virtual_desktop 1100x820

  # ---- The choice page, Custom Install ----
  wine "$win/Updater.exe" "$(winpath "$work/v1/demo.desc")" >"$work/choice-$dpi.log" 2>&1 &
  window=$(window_of "$demo_name") || fail "$dpi DPI: the choice page did not appear"
  sleep 2
  widths[$dpi]=$(width_of "$window")
  # The page opens with the focus on the pop-up; Down picks Custom Install.
  press "$window" Down
  sleep 1
  shot "$dpi-choice-custom"
  xdotool key --window "$window" alt+x 2>/dev/null || true
  wait_gone "$demo_name" || fail "$dpi DPI: Exit did not close the installer"
  wineserver -w

  # ---- The same page when the location needs an administrator ----
  ORVA_TEST_NEEDS_ADMINISTRATOR=1 wine "$win/Updater.exe" "$(winpath "$work/v1/demo.desc")" \
    >"$work/admin-$dpi.log" 2>&1 &
  window=$(window_of "$demo_name") || fail "$dpi DPI: the choice page did not appear"
  sleep 2
  shot "$dpi-choice-administrator"
  press "$window" alt+x
  wait_gone "$demo_name" || fail "$dpi DPI: Exit did not close the installer"
  wineserver -w

  # ---- The progress page of a slow update ----
  wine "$win/Updater.exe" /quiet /no-start "$(winpath "$work/v1/demo.desc")" </dev/null \
    >"$work/install-$dpi.log" 2>&1 || fail "$dpi DPI: the quiet install failed: $(cat "$work/install-$dpi.log")"
  common=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v CommonFilesDir /reg:32 |
    tr -d '\r' | sed -n 's/^ *CommonFilesDir *REG_[A-Z_]*SZ *//p')
  : >"$work/standalone.log"
  wine "$common\\Varnholt\\Internet\\Updater.exe" /no-start "$(winpath "$work/update.pkl")" \
    >"$work/update-$dpi.log" 2>&1 &
  for _ in $(seq 120); do
    grep -q '^cmd=2 ' "$work/standalone.log" && break
    sleep 0.5
  done
  grep -q '^cmd=2 ' "$work/standalone.log" || fail "$dpi DPI: no item was fetched"
  sleep 1.5
  shot "$dpi-progress"
  window=$(window_of "$demo_name") || fail "$dpi DPI: the update's window is gone"
  # The update ends on its final page; Exit closes it.
  for _ in $(seq 60); do
    grep -q '^cmd=2 .* -> 0$' "$work/standalone.log" && break
    sleep 0.5
  done
  sleep 2
  press "$window" alt+x
  # A window still closing is no failure here: the prefix's server is
  # stopped next in any case.
  wait_gone "$demo_name" || true
  wineserver -k 2>/dev/null || true
  wineserver -w
done

# 96 DPI keeps the layout as written; 144 DPI makes it half as wide again.
[[ -n ${widths[96]} && -n ${widths[144]} ]] || fail "no window sizes"
(( widths[144] * 100 >= widths[96] * 140 )) ||
  fail "the window did not grow with the DPI: ${widths[96]} at 96, ${widths[144]} at 144"
(( widths[144] <= 1100 )) || fail "the window is wider than the desktop at 144 DPI: ${widths[144]}"
echo "ok: screenshots in $shots/dpi-*.png (window ${widths[96]} and ${widths[144]} pixels wide)"
