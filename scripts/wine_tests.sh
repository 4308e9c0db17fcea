#!/usr/bin/env bash
# Runs the Windows test executable under Wine in a fresh prefix, with no display.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d /tmp/orva-wine-XXXXXX)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine "$root/build/win32/orva_tests.exe" --gtest_color=no 2>&1 | tee "$root/build/win32/wine_tests.log" | grep -vE '^\[ +(RUN|OK) +\]'
status=${PIPESTATUS[0]}
wineserver -k 2>/dev/null
rm -rf "$prefix"
exit "$status"
