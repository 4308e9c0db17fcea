#!/usr/bin/env bash
# Nothing of the installer stays on Windows once its last product is gone.
# Under Wine, in one fresh prefix with no display:
#   1. `Updater.exe /quiet /per-user /no-start X.desc` installs the demo
#      product for this user (the installer's copies go to the user's own
#      shared files folder);
#   2. the entry's "QuietUninstallString", run as the system runs it, removes
#      the product; the installer ran from the shared files folder, so its own
#      file is handed to the rename helper started from the temporary folder,
#      which deletes it once the installer has ended;
#   3. once every Wine process has ended (the helper included), the prefix
#      holds no file that was not there before the install (user profile,
#      AppData, Start Menu, Program Files, the Windows folder), apart from
#      the helper's copy in the temporary folder, which is gone after the
#      system's next start (wineboot -r), and the registry names neither the
#      maker nor the product.
# Uses build/win32 and pkatool of $ORVA_BUILD (default build/asan); builds
# nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo

headless_prefix
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\'$demo_name

make_windows_demo "$work/v1" 1
boot_prefix
wineserver -w

# files_in_prefix: every file and link under drive_c, one path a line.
files_in_prefix() {
  (cd "$WINEPREFIX/drive_c" && find . \( -type f -o -type l \) | LC_ALL=C sort)
}
files_in_prefix >"$work/before.txt"

# ---- 1. A quiet install for this user ----
status=0
wine "$win/Updater.exe" /quiet /per-user /no-start "$(winpath "$work/v1/demo.desc")" </dev/null \
  >"$work/install.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "per-user install: status $status: $(cat "$work/install.out")"
local_win=$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' 'Local AppData')
sandbox=$(unix_path "$local_win\\Varnholt\\Internet")
[[ -f $sandbox/Updater.exe && -f $sandbox/rename.exe ]] ||
  fail "the installer's copies are not in the user's shared files folder"

# ---- 2. The quiet uninstall command, as the system runs it ----
quiet_uninstall=$(reg_value "$uninstall_key" QuietUninstallString)
[[ -n $quiet_uninstall ]] || fail "no QuietUninstallString under HKCU"
run_as_system "$quiet_uninstall"

# ---- 3. Once every Wine process has ended: nothing left ----
# wineserver -w returns when the last program of the prefix has ended: the
# helper, which waits for the installer, is among them. The bound only keeps
# a hung helper from holding the test for ever.
timeout 300 wineserver -w || fail "a program of the prefix did not end"
files_in_prefix >"$work/after.txt"
comm -13 "$work/before.txt" "$work/after.txt" >"$work/new.txt"
leftovers=()
helper_copy=
while IFS= read -r file; do
  # The helper's copy in the temporary folder cannot delete itself: it is
  # the one file left for the system's next start.
  if [[ -z $helper_copy && $file == ./users/*/Temp/*.exe ]] &&
    cmp -s "$WINEPREFIX/drive_c/$file" "$win/rename.exe"; then
    helper_copy=$file
    continue
  fi
  leftovers+=("$file")
done <"$work/new.txt"
((${#leftovers[@]} == 0)) || fail "the installer left: ${leftovers[*]}"
if [[ -n $helper_copy ]]; then
  wine wineboot -r >/dev/null 2>&1 || true
  timeout 300 wineserver -w || fail "the restart did not end"
  [[ ! -e $WINEPREFIX/drive_c/$helper_copy ]] ||
    fail "the helper's copy was not listed for deletion at the next start: $helper_copy"
fi
wineserver -k 2>/dev/null || true
names=$(grep -il -e 'Varnholt' -e "$demo_name" "$WINEPREFIX"/*.reg) || true
[[ -z $names ]] || fail "the registry still names the installer or its product: $names"

echo "ok"
