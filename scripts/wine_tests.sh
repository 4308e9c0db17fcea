#!/usr/bin/env bash
# Runs the Windows test executable under Wine in a fresh prefix, with no display.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d /tmp/orva-wine-XXXXXX)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$root/tests/scripts/lib/wine.bash"
if ! install_wine_fonts; then
  echo "wine_tests: FAILED: Wine's fonts were not put in the prefix (scripts/setup.sh installs fonts-wine)"
  rm -rf "$prefix"
  exit 1
fi
unset DISPLAY
wine "$root/build/win32/orva_tests.exe" --gtest_color=no 2>&1 | tee "$root/build/win32/wine_tests.log" | grep -vE '^\[ +(RUN|OK) +\]'
status=${PIPESTATUS[0]}
wineserver -k 2>/dev/null
rm -rf "$prefix"
exit "$status"
