#!/usr/bin/env bash
# The Windows installer under Wine, crashed in the middle of the renames of
# an update (ORVA_CRASH_AT_FILE_OP=rename:N ends it at once at its Nth
# rename): the tree is then half old, half new with backups lying about;
# the next start of Updater.exe puts version 1 back whole, leaves no
# temporary, backup or journal file, and the update then works.
# Uses build/win32 and pkatool of $ORVA_BUILD (default build/asan); builds
# nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
pkatool=$build/pkatool

require_tools wine wineserver
require_built "$win/Updater.exe" "$pkatool"
source "$root/tests/scripts/lib/crash_product.bash"

headless_prefix
crash_status=86

make_crash_product "$work/v1" 1 || fail "version 1 was not built"
make_crash_product "$work/v2" 2 || fail "version 2 was not built"
boot_prefix
current='HKLM\Software\Microsoft\Windows\CurrentVersion'
programs=$(unix_path "$(reg_value "$current" ProgramFilesDir)")
common=$(unix_path "$(reg_value "$current" CommonFilesDir)")
[[ $programs != "$WINEPREFIX/drive_c/" ]] || fail "no program folder in the registry"
app=$programs/$crash_name
sandbox=$common/Varnholt/Internet

# state: the program folder and the records, names and contents.
state() {
  (cd "$app" && find . -printf '%p %y %s\n' | sort && find . -type f -print0 | sort -z |
    xargs -0 -r md5sum)
  (cd "$sandbox" && find . -path ./Journal -prune -o -type f ! -name '*.lock' -print0 |
    sort -z | xargs -0 -r md5sum)
}

quiet_run "$work/v1.log" "$(winpath "$work/v1/crash.desc")"
[[ $status -eq 0 ]] || fail "version 1: status $status: $(cat "$work/v1.log"*)"
old=$(state)

# The fourth rename: the first two files of the commit are in place, the
# second one's old copy is a backup, the rest is still old.
ORVA_CRASH_AT_FILE_OP=rename:4 quiet_run "$work/crash.log" "$(winpath "$work/v2/crash.desc")"
[[ $status -eq $crash_status ]] || fail "the update did not crash: status $status"
mixed=$(state)
[[ $mixed != "$old" ]] || fail "the crash came before anything was renamed"
[[ -n $(find "$app" -name 'orva-bak-*.tmp') ]] || fail "no backup stands: not in the middle"
[[ -n $(find "$sandbox/Journal" -name '*.jnl') ]] || fail "no journal"

quiet_run "$work/recover.log" /quiet
grep -q "Recovering an interrupted installation of $crash_code" "$work/recover.log" ||
  fail "no recovery in the log: $(cat "$work/recover.log")"
[[ $(state) == "$old" ]] || fail "not version 1 again:
$(diff <(echo "$old") <(state))"
left=$(find "$app" "$sandbox" \( -name '*.tmp' -o -name '*.jnl' -o -name '*.saved' \) -print)
[[ -z $left ]] || fail "left after recovery: $left"

quiet_run "$work/v2.log" "$(winpath "$work/v2/crash.desc")"
[[ $status -eq 0 ]] || fail "the update after recovery: status $status: $(cat "$work/v2.log"*)"
grep -q 'version 2' "$app/bin/tool2" || fail "tool2 was not updated"
echo "ok"
