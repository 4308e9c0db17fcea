#!/usr/bin/env bash
# Configures and builds one configuration, all of it or the targets named
# after it (bash scripts/build.sh native Updater pkatool):
#   native        the Linux programs as users get them (the demo's build): no
#                 unit tests, no test hooks
#   release-win32 the Windows programs as users get them (what
#                 pkatool release --updater ships): no unit tests, no test hooks
#   asan          the unit tests and programs under AddressSanitizer and
#                 UndefinedBehaviorSanitizer, with the test hooks
#   tsan          the same under ThreadSanitizer
#   win32         the Windows programs and unit tests, with the test hooks
#   fuzz | bench  the fuzz targets / the benchmarks
# The builds the test command makes treat warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
(( $# == 0 )) || shift
# Any further arguments name the targets to build (default: all of them).
targets=("$@")
dir="$root/build/$kind"
args=(-G Ninja -S "$root" -B "$dir")
mingw=-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
case "$kind" in
  native) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_TESTS=OFF -DORVA_TEST_HOOKS=OFF) ;;
  release-win32) args+=(-DCMAKE_BUILD_TYPE=Release -DORVA_TESTS=OFF -DORVA_TEST_HOOKS=OFF "$mingw") ;;
  asan)   args+=(-DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=ON -DORVA_TEST_HOOKS=ON -DORVA_WERROR=ON) ;;
  tsan)   args+=(-DCMAKE_BUILD_TYPE=Debug -DORVA_TSAN=ON -DORVA_TEST_HOOKS=ON -DORVA_WERROR=ON) ;;
  win32)  args+=(-DCMAKE_BUILD_TYPE=Release -DORVA_TEST_HOOKS=ON -DORVA_WERROR=ON "$mingw") ;;
  fuzz)   args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_FUZZ=ON -DORVA_TESTS=OFF -DORVA_TEST_HOOKS=OFF -DORVA_WERROR=ON
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  bench)  args+=(-DCMAKE_BUILD_TYPE=Release -DORVA_BENCH=ON -DORVA_TESTS=OFF -DORVA_TEST_HOOKS=OFF) ;;
  *) echo "build.sh: unknown configuration '$kind'" >&2; exit 2 ;;
esac
# Configure again whenever the arguments differ from the last configuration's
# (a changed flag or toolchain), not only when the folder is new.
stamp="$dir/.orva-configure-args"
if [[ ! -f "$dir/build.ninja" || ! -f "$stamp" || "$(cat "$stamp")" != "${args[*]}" ]]; then
  cmake "${args[@]}" >/dev/null
  printf '%s' "${args[*]}" >"$stamp"
fi
if (( ${#targets[@]} > 0 )); then
  cmake --build "$dir" --target "${targets[@]}"
else
  cmake --build "$dir"
fi
