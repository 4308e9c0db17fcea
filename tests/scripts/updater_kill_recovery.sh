#!/usr/bin/env bash
# A real update of a few thousand files is killed (SIGKILL) at 20 random
# moments; after each kill the next start of the installer leaves the
# program folder, the records and the shortcut entirely as version 1 or
# entirely as version 2, with nothing of the run left over, and the update
# then works. The moments spread over the whole run: its length is
# measured first.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/crash_product.bash"
require_built "$pkatool"
files=${KILL_TEST_FILES:-3000}
kills=${KILL_TEST_KILLS:-20}

make_crash_product "$work/v1" 1 "$files" || fail "version 1 was not built"
make_crash_product "$work/v2" 2 "$files" || fail "version 2 was not built"

home=$work/home
use_home "$home"
quiet_run() {
  set +e
  "${home_env[@]}" timeout 300 "$updater" --quiet --no-start "$@" </dev/null >"$work/out" 2>&1
  status=$?
  set -e
}
save_home() { rm -rf "$work/snap-$1"; cp -a "$home" "$work/snap-$1"; }
load_home() { rm -rf "$home"; cp -a "$work/snap-$1" "$home"; }

mkdir -p "$home/tmp"
quiet_run "$work/v1/crash.desc"
[[ $status -eq 0 ]] || fail "version 1 did not install: $(cat "$work/out")"
old=$(crash_state "$home")
save_home old
started=$(date +%s%N)
quiet_run "$work/v2/crash.desc"
length_ms=$((($(date +%s%N) - started) / 1000000))
[[ $status -eq 0 ]] || fail "version 2 did not install: $(cat "$work/out")"
new=$(crash_state "$home")
echo "an uninterrupted update of $files files takes $length_ms ms"

RANDOM=${KILL_TEST_SEED:-4711}
backs=0 forwards=0 whole=0
for ((k = 1; k <= kills; k++)); do
  load_home old
  # Up to a little past the measured length: a loaded machine is slower.
  delay_ms=$((RANDOM * 32768 + RANDOM))
  delay_ms=$((delay_ms % (length_ms + length_ms / 5 + 1)))
  # Started directly (env replaces itself with the installer), so that the
  # kill reaches the installer and not a shell around it.
  "${home_env[@]}" "$updater" --quiet --no-start "$work/v2/crash.desc" </dev/null >"$work/out" 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  set +e
  wait "$pid" 2>/dev/null
  killed=$?
  set -e
  quiet_run
  left=$(crash_leftovers "$home")
  [[ -z $left ]] || fail "kill $k after $delay_ms ms: left after recovery: $left"
  state=$(crash_state "$home")
  if [[ $state == "$old" ]]; then
    backs=$((backs + 1))
  elif [[ $state == "$new" ]]; then
    if [[ $killed -eq 0 ]]; then whole=$((whole + 1)); else forwards=$((forwards + 1)); fi
  else
    fail "kill $k after $delay_ms ms: neither version 1 nor version 2:
$(diff <(echo "$old") <(echo "$state") | head -20)"
  fi
  quiet_run "$work/v2/crash.desc"
  [[ $status -eq 0 && $(crash_state "$home") == "$new" ]] ||
    fail "kill $k: the next update did not give version 2: $(cat "$work/out")"
done
echo "$kills kills: $backs rolled back, $forwards finished forward, $whole ended before the kill"
((backs > 0)) || fail "no kill interrupted the update"
echo "ok"
