#!/usr/bin/env bash
# Runs the Windows test executable under Wine in a fresh prefix, with no display.
set -euo pipefail
source "$(dirname "$0")/../tests/scripts/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
require_tools wine wineserver
require_built "$win/orva_tests.exe"
unset DISPLAY
wine_prefix "$scratch/prefix"
status=0
wine "$win/orva_tests.exe" --gtest_color=no 2>&1 | tee "$win/wine_tests.log" |
  { grep -vE '^\[ +(RUN|OK) +\]' || true; } || status=$?
exit "$status"
