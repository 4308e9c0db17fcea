#!/usr/bin/env bash
# A real update of a few thousand files is killed (SIGKILL) at 20 random
# moments; after each kill the next start of the installer leaves the
# program folder, the records and the shortcut entirely as version 1 or
# entirely as version 2, with nothing of the run left over, and the update
# then works. The moments spread over the whole run: its length is
# measured first.
#
# Then the same update from a package server is killed at a random moment
# while it fetches (once; KILL_TEST_FETCH_KILLS times in a row, each run
# started again on the update list): what arrived whole before a kill is
# kept in the installer's item cache, so the server's request log shows
# each item asked for once, plus at most the few that were on their way at
# each kill; the cache is gone once the update has succeeded.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/crash_product.bash"
pkgserver=$build/pkgserver
require_built "$pkatool" "$pkgserver"
source "$(dirname "$0")/lib/pkgserver.bash"
files=${KILL_TEST_FILES:-3000}
kills=${KILL_TEST_KILLS:-20}
fetch_kills=${KILL_TEST_FETCH_KILLS:-1}
# The most item fetches the installer keeps running at once: the ceiling
# of its adaptive window (kMaxFetchesInFlight in install/item_fetcher.h).
in_flight=16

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

# ---- Killed while fetching from the package server, then resumed ----
make_crash_repo "$work/v2" 2
start_standalone --repo "$work/v2/repo"
write_crash_update_list "$work/update.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
sandbox=$home/.local/share/Varnholt/Internet
# item_requests: the item requests of the server's log since the line
# count $log_base, one line each ("archive=A key=K"). The server keeps
# writing where it was, so the log is never cut short.
log_base=0
item_requests() {
  tail -n +"$((log_base + 1))" "$work/standalone.log" | grep '^cmd=2 ' | cut -d' ' -f2,3 || true
}
mark_log() { log_base=$(wc -l <"$work/standalone.log"); }

load_home old
mark_log
quiet_run "$work/update.pkl"
[[ $status -eq 0 ]] || fail "the update from the server failed: $(cat "$work/out")"
served=$(crash_state "$home")
items=$(item_requests | wc -l)
((items > files)) || fail "the update fetched only $items items"
[[ ! -e $sandbox/Cache ]] || fail "an item cache is left after the update: $(ls -R "$sandbox/Cache")"

load_home old
mark_log
for ((k = 1; k <= fetch_kills; k++)); do
  # A random moment while fetching: once this many more items were asked
  # for, somewhere in this kill's share of the first nine tenths of what is
  # left (the rest keeps the run from ending before the kill).
  asked=$(item_requests | wc -l)
  left=$((items - $(item_requests | sort -u | wc -l)))
  share=$((left * 9 / 10 / (fetch_kills - k + 1)))
  more=$((1 + (RANDOM * 32768 + RANDOM) % (share > 0 ? share : 1)))
  "${home_env[@]}" "$updater" --quiet --no-start "$work/update.pkl" </dev/null >"$work/out" 2>&1 &
  pid=$!
  # The server's log is followed as it grows (tail -f wakes on each write),
  # so the kill comes as soon as that many items were asked for; tail stops
  # once grep has them, or when the installer ends first. (grep's output is
  # read, not sent to /dev/null: there GNU grep reads on to the end.)
  seen=$(tail -n +"$((log_base + 1))" -f --pid="$pid" "$work/standalone.log" |
    grep -c -m "$((asked + more))" '^cmd=2 ' || true)
  kill -KILL "$pid" 2>/dev/null ||
    fail "fetch kill $k: the update ended after $seen of $((asked + more)) item requests: $(cat "$work/out")"
  set +e
  wait "$pid" 2>/dev/null
  set -e
  [[ -n $(ls "$sandbox/Cache/$crash_code" 2>/dev/null) ]] ||
    fail "fetch kill $k after $((asked + more)) requests: nothing kept in the item cache"
done
quiet_run "$work/update.pkl"
[[ $status -eq 0 ]] || fail "the resumed update failed: $(cat "$work/out")"
[[ $(crash_state "$home") == "$served" ]] ||
  fail "the resumed update differs from an uninterrupted one:
$(diff <(echo "$served") <(crash_state "$home") | head -20)"
left=$(crash_leftovers "$home")
[[ -z $left ]] || fail "left after the resumed update: $left"
[[ ! -e $sandbox/Cache ]] || fail "the item cache is left after the resumed update"
requests=$(item_requests | wc -l)
distinct=$(item_requests | sort -u | wc -l)
[[ $distinct -eq $items ]] || fail "$distinct items asked for, $items expected"
# Each kill may cost the fetches that were on their way, and nothing more.
((requests - distinct <= fetch_kills * in_flight)) ||
  fail "$requests item requests for $items items after $fetch_kills kills:
$(item_requests | sort | uniq -d | head -20)"
echo "$fetch_kills kills while fetching: $requests item requests for $items items"
echo "ok"
