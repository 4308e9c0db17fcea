#!/usr/bin/env bash
# Runs every test: the native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer with ctest, the Windows build's tests under Wine in
# a fresh WINEPREFIX, the Windows window tests under Xvfb, and a short smoke
# run of each fuzz target. Ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; exit 1; }

passed=0
failed=0
record() {  # record NAME STATUS
  if [[ $2 -eq 0 ]]; then
    passed=$((passed + 1)); echo "== $1: passed"
  else
    failed=$((failed + 1)); echo "== $1: FAILED"
  fi
}

# Native build under the sanitizers.
bash scripts/build.sh asan
record "native build (asan)" $?
(cd build/asan && ctest --output-on-failure -j2 --timeout 600)
record "native tests (ctest)" $?

# The Windows build and its tests under Wine.
bash scripts/build.sh win32
record "windows build" $?
if [[ -x scripts/wine_tests.sh ]] || [[ -f scripts/wine_tests.sh ]]; then
  bash scripts/wine_tests.sh
  record "windows tests (wine)" $?
fi

# Fuzz targets: a few seconds each, as a smoke check.
if [[ -f scripts/fuzz.sh ]] && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  bash scripts/fuzz.sh smoke
  record "fuzz smoke" $?
fi

# Scripts of whole-program tests (tests/scripts/*.sh), each one check.
for t in tests/scripts/*.sh; do
  [[ -f "$t" ]] || continue
  bash "$t"
  record "$(basename "$t" .sh)" $?
done

echo
echo "test: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
