#!/usr/bin/env bash
# The size of the programs a user downloads, beside the goal:
#   Updater.exe <= 1 MB and rename.exe <= 100 KB (decimal: 1,000,000 and
#   100,000 bytes), the Windows programs as a release ships them, and the
#   Linux Updater (no goal: it links the system's libssl and libz, so its
#   size says less; its build keeps debug information, so the size without
#   it stands beside).
#
#   bash bench/installer_size.sh
# WIN_BUILD names the Windows build (default build/release-win32), BUILD the
# Linux one (default build/native); each is made first when it has no
# build.ninja yet, and the programs are brought up to date.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win_build=${WIN_BUILD:-$root/build/release-win32}
build=${BUILD:-$root/build/native}

up_to_date() {  # up_to_date FOLDER KIND TARGET...
  local folder=$1 kind=$2
  shift 2
  if [[ ! -f "$folder/build.ninja" ]]; then
    bash "$root/scripts/build.sh" "$kind" "$@" >/dev/null
  else
    cmake --build "$folder" --target "$@" >/dev/null
  fi
}
up_to_date "$win_build" release-win32 Updater rename
up_to_date "$build" native Updater

# row NAME FILE GOAL_BYTES (0: no goal)
row() {
  local bytes
  bytes=$(stat -c %s "$2")
  if (( $3 > 0 )); then
    local verdict=met
    (( bytes <= $3 )) || verdict=MISSED
    printf '%-16s %9d bytes   goal <= %9d bytes  %s\n' "$1" "$bytes" "$3" "$verdict"
  else
    printf '%-16s %9d bytes   no goal\n' "$1" "$bytes"
  fi
}
echo "Windows build: $win_build"
row "Updater.exe" "$win_build/Updater.exe" 1000000
row "rename.exe" "$win_build/rename.exe" 100000
echo "Linux build: $build"
row "Updater" "$build/Updater" 0
stripped=$(mktemp)
strip -o "$stripped" "$build/Updater"
row "  stripped" "$stripped" 0
rm -f "$stripped"
