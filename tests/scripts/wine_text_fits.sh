#!/usr/bin/env bash
# Every page's texts fit their controls in English, German, Japanese, Arabic
# and the pseudo-language, at 96 and at 144 DPI (LogPixels in the prefix's
# registry): the PageTextFitTest cases of the Windows test program, run
# under Wine on a virtual display, each DPI in a fresh prefix. They also
# save the Custom page and the progress page in each language:
# build/win32/screenshots/fit-DPI-TAG-PAGE.png, for a person to look at
# (missing glyphs, overlapping controls).
# Uses build/win32; builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
require_tools wine wineserver Xvfb convert fc-list
require_built "$win/orva_tests.exe"
fresh_screenshots fit
# The Japanese texts need a font with its glyphs (scripts/setup.sh installs
# fonts-noto-cjk). Wine finds the system's fonts through fontconfig, but
# draws a character the control font (Tahoma) lacks only from the fonts
# linked to it, as Windows does: the prefix links the CJK font to Tahoma,
# as a Windows system with Japanese support links its own.
fc-list :lang=ja family | grep -q 'Noto Sans CJK JP' ||
  fail "no font for Japanese (scripts/setup.sh installs fonts-noto-cjk)"
link_cjk_font() {
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null 2>&1
}

start_xvfb 1600x1200x24

status=0
for dpi in 96 144; do
  wine_prefix "$scratch/prefix-$dpi"
  boot_prefix
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  link_cjk_font
  wineserver -w
  mkdir -p "$work/shots-$dpi"
  ORVA_TEXT_FIT_SHOTS=$(winpath "$work/shots-$dpi") wine "$win/orva_tests.exe" --gtest_color=no \
    --gtest_filter='Languages/PageTextFitTest.*' >"$work/fit-$dpi.log" 2>&1 || status=$?
  grep -vE '^\[ +(RUN|OK) +\]' "$work/fit-$dpi.log" || true
  grep -q 'PASSED' "$work/fit-$dpi.log" || fail "$dpi DPI: the text-fit tests did not run"
  grep -q 'SKIPPED' "$work/fit-$dpi.log" && fail "$dpi DPI: the text-fit tests were skipped (no display?)"
  for bmp in "$work/shots-$dpi"/*.bmp; do
    [[ -e $bmp ]] || fail "$dpi DPI: no screenshots were saved"
    convert "$bmp" "$shots/fit-$dpi-$(basename "${bmp%.bmp}").png"
  done
  wineserver -k 2>/dev/null || true
  wineserver -w
done
(( status == 0 )) || fail "a text does not fit its control (see above)"
echo "ok: screenshots in $shots/fit-*.png"
