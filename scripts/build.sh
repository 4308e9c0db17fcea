#!/usr/bin/env bash
# Configures and builds one configuration: native | asan | win32 | fuzz | bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
dir="$root/build/$kind"
args=(-G Ninja -S "$root" -B "$dir")
case "$kind" in
  native) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   args+=(-DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=ON) ;;
  win32)  args+=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake") ;;
  fuzz)   args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_FUZZ=ON -DORVA_TESTS=OFF
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  bench)  args+=(-DCMAKE_BUILD_TYPE=Release -DORVA_BENCH=ON -DORVA_TESTS=OFF) ;;
  *) echo "build.sh: unknown configuration '$kind'" >&2; exit 2 ;;
esac
# Configure again whenever the arguments differ from the last configuration's
# (a changed flag or toolchain), not only when the folder is new.
stamp="$dir/.orva-configure-args"
if [[ ! -f "$dir/build.ninja" || ! -f "$stamp" || "$(cat "$stamp")" != "${args[*]}" ]]; then
  cmake "${args[@]}" >/dev/null
  printf '%s' "${args[*]}" >"$stamp"
fi
cmake --build "$dir"
