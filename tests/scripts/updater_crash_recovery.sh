#!/usr/bin/env bash
# A run cut short at any point leaves the product wholly old or wholly new.
# The installer is crashed for real (it ends at once, as on a power cut or a
# kill: ORVA_CRASH_AT_FILE_OP=N ends it at its Nth file change) at every
# point of
#   1. an update of a small product (two filesets, a dozen files in nested
#      folders, some replaced, some new, one shortcut): after each crash the
#      next start of the installer leaves the program folder, the shortcut,
#      the uninstall lists, the installed-product registry and the uninstall
#      entry byte for byte as before the update or as after it, with no
#      temporary, backup or journal file left, and the update then works;
#   2. an uninstall of it: after the next start the product is fully removed
#      (or, crashed before the uninstall began to remove anything, still
#      wholly installed) and it installs again.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/crash_product.bash"
require_built "$pkatool"
crash_status=86

make_crash_product "$work/v1" 1 || fail "version 1 was not built"
make_crash_product "$work/v2" 2 || fail "version 2 was not built"

# quiet_run HOME ARGS...: an unattended run that starts nothing (lib: quiet).
quiet_run() {
  local home=$1
  shift
  quiet "$home" --quiet --no-start "$@"
}

# Installed programs and records name their home by its full path, so every
# run uses the one home, $work/home, and states are kept as copies of it.
home=$work/home
save_home() { rm -rf "$work/snap-$1"; cp -a "$home" "$work/snap-$1"; }
load_home() { rm -rf "$home"; cp -a "$work/snap-$1" "$home"; }

# The states to compare with.
mkdir -p "$home/tmp"
quiet_run "$home" "$work/v1/crash.desc"
[[ $status -eq 0 ]] || fail "version 1 did not install: $(cat "$work/out" "$work/err")"
[[ -n $(find "$home/.local/share/applications" -name '*.desktop') ]] || fail "no shortcut"
old=$(crash_state "$home")
save_home old
quiet_run "$home" "$work/v2/crash.desc"
[[ $status -eq 0 ]] || fail "version 2 did not install: $(cat "$work/out" "$work/err")"
new=$(crash_state "$home")
save_home new
[[ $old != "$new" ]] || fail "the update changed nothing"
index=$home/.local/share/Varnholt/Internet/Uninstall/$crash_code/_.pkl
quiet_run "$home" "$index"
[[ $status -eq 0 ]] || fail "the uninstall failed: $(cat "$work/out" "$work/err")"
gone=$(crash_state "$home")
[[ -z $(find "$home/.local/opt" -type f) ]] || fail "the uninstall left files"

# crash_at N FROM ARGS...: the home as saved under FROM, and the run of
# ARGS crashed at change N. Sets $finished when the run ended before
# change N (N is past its last change).
crash_at() {
  local n=$1 from=$2
  shift 2
  load_home "$from"
  ORVA_CRASH_AT_FILE_OP=$n quiet_run "$home" "$@"
  finished=0
  if [[ $status -ne $crash_status ]]; then
    [[ $status -eq 0 ]] || fail "change $n: status $status: $(cat "$work/out" "$work/err")"
    finished=1
  fi
}
# recover WHAT: the next start (with no list at all) recovers.
recover() {
  quiet_run "$home"
  local left
  left=$(crash_leftovers "$home")
  [[ -z $left ]] || fail "$1: left after recovery: $left"
}

# ---- 1. The update, crashed at every change ----
crashes=0 backs=0 forwards=0
for ((n = 1; ; n++)); do
  crash_at "$n" old "$work/v2/crash.desc"
  ((finished)) && break
  crashes=$((crashes + 1))
  recover "update, change $n"
  state=$(crash_state "$home")
  if [[ $state == "$old" ]]; then
    backs=$((backs + 1))
  elif [[ $state == "$new" ]]; then
    forwards=$((forwards + 1))
  else
    fail "update, change $n: neither the old nor the new state:
$(diff <(echo "$old") <(echo "$state"))"
  fi
  # The next ordinary update works.
  quiet_run "$home" "$work/v2/crash.desc"
  [[ $status -eq 0 ]] || fail "update, change $n: the next update failed: $(cat "$work/out" "$work/err")"
  [[ $(crash_state "$home") == "$new" ]] || fail "update, change $n: the next update differs"
done
((crashes > 20 && backs > 0 && forwards > 0)) ||
  fail "too few crash points: $crashes ($backs back, $forwards forward)"
echo "update: $crashes crash points, $backs rolled back, $forwards finished"

# ---- 2. The uninstall, crashed at every change ----
# A crash before the uninstall has named itself in its journal leaves the
# product installed (nothing was removed yet); from there on the next start
# finishes the removal.
crashes=0 kept=0 removed=0
for ((n = 1; ; n++)); do
  crash_at "$n" new "$index"
  ((finished)) && break
  crashes=$((crashes + 1))
  recover "uninstall, change $n"
  state=$(crash_state "$home")
  if [[ $state == "$new" ]]; then
    ((removed == 0)) || fail "uninstall, change $n: installed again after change $((n - 1)) removed it"
    kept=$((kept + 1))
    continue
  fi
  [[ $state == "$gone" ]] || fail "uninstall, change $n: not fully removed:
$(diff <(echo "$gone") <(echo "$state"))"
  removed=$((removed + 1))
  quiet_run "$home" "$work/v1/crash.desc"
  [[ $status -eq 0 ]] || fail "uninstall, change $n: installing again failed: $(cat "$work/out" "$work/err")"
done
((removed > 5)) || fail "too few crash points in the uninstall: $crashes ($removed removed)"
echo "uninstall: $crashes crash points, $kept before it began, $removed finished"
echo "ok"
