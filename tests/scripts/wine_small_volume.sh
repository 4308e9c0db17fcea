#!/usr/bin/env bash
# The Windows installer under Wine measures free space at the install
# location itself, not at its drive's root: a quiet install into a folder
# that is the mount point of a small volume (a 64 KiB tmpfs inside a large
# drive) fails with the choice page's "not enough room" reason before any
# file is placed, and the exit code of a failed run.
# Wine hands a Windows exit code to Linux modulo 256 (1603 arrives as 67).
# The tmpfs is mounted in a mount namespace of our own, or as root on the
# machine, and unmounted again. Uses build/win32 and pkatool of $ORVA_BUILD
# (default build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo

in_namespace() { unshare --map-current-user --mount "$@"; }
if [[ $(id -u) -eq 0 ]]; then
  mounter=""
elif in_namespace true 2>/dev/null; then
  mounter=in_namespace
else
  fail "neither root nor a mount namespace: cannot make a small filesystem"
fi
small=$work/small
mkdir -p "$small"
at_exit+=('umount "$small" 2>/dev/null')

headless_prefix
make_windows_demo "$work/dist" 1
boot_prefix

# The mount, the run and the unmount in one shell, so that a namespace of
# our own holds all three (wineserver starts inside it).
status=0
$mounter bash -c '
  mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
  wine "$2" /quiet /no-start /log "$3" /location "$4" "$5" </dev/null >"$6" 2>&1
  code=$?
  wineserver -w 2>/dev/null
  ls -A "$1" >"$7"
  umount "$1"
  exit $code' _ "$small" "$win/Updater.exe" "$(winpath "$work/install.log")" \
  "$(winpath "$small")" "$(winpath "$work/dist/demo.desc")" "$work/install.out" \
  "$work/placed" || status=$?
[[ $status -ne 99 ]] || fail "could not mount a tmpfs"
[[ $status -eq 67 ]] || fail "install on a small volume: status $status, 67 expected: $(cat "$work/install.out")"
grep -q " first error: Orva Demo can not be installed on .*, because there is not enough room\.\$" \
  "$work/install.log" || fail "not the page's reason: $(cat "$work/install.log")"
[[ ! -s $work/placed ]] || fail "files were placed on the small volume: $(cat "$work/placed")"
echo "ok"
