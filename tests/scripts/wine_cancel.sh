#!/usr/bin/env bash
# Cancel during a slow update under Wine, through the real window: the
# package server holds every reply 8 seconds, Cancel is clicked while the
# one changed file is on its way, and
#   - the question "Are you sure you want to cancel?" is on the screen
#     before that reply has left the server (the window answers while the
#     installer waits; the time from the click is printed);
#   - Yes leaves the installed product exactly as it was, and the run ends
#     as cancelled (1602) without starting anything.
# Then an update of many files is cancelled while it fetches and run again:
# what arrived whole before the cancel is taken from the installer's item
# cache, so the server's request log shows each item asked for once, plus
# at most those that were on their way; the cache is gone once the update
# has succeeded.
# Screenshot: build/win32/screenshots/cancel-question.png (the question over
# the progress page). Uses the Windows build in build/win32 and pkatool and
# pkgserver of $ORVA_BUILD (default build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
# Long enough that the question can only come before the reply if the
# window answers while the installer waits for it.
delay_ms=8000

need_windows_demo pkgserver
require_tools Xvfb xdotool import
fresh_screenshots cancel
started=$SECONDS

start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"
# The demo program writes here when it is started.
demo_report_to "$work/report.txt"

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }
# A checksum of every file under the product's folder, with its name.
product_state() { (cd "$app" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# ---- Version 1 installed quietly, version 2 on a slow server ----
make_windows_demo "$work/v1" 1
make_windows_demo "$work/v2" 2
boot_prefix
use_virtual_desktop
wine "$win/Updater.exe" /quiet /no-start "$(winpath "$work/v1/demo.desc")" </dev/null \
  >"$work/install.out" 2>&1 || fail "the quiet install of version 1 failed: $(cat "$work/install.out")"
programs=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)")
app=$programs/$demo_name
[[ -f $app/DemoApp.exe ]] || fail "version 1 is not installed"
sandbox=$(unix_path "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' CommonFilesDir)\\Varnholt\\Internet")
before=$(product_state)
registry_before=$(cat "$sandbox/inet_registry")
echo "version 1 installed after $((SECONDS - started)) s"

start_standalone --repo "$work/v2/repo" --delay-ms "$delay_ms"
write_demo_update_list "$work/update.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"

# ---- The update, cancelled while its one item is on its way ----
wine "$win/Updater.exe" /no-start /log "$(winpath "$work/update.log")" \
  "$(winpath "$work/update.pkl")" >"$work/update.out" 2>&1 &
updater=$!
pids+=("$updater")
# The pass asks the server for its one file. The server logs a request as
# it arrives and holds the reply 8 seconds: the reply cannot leave before
# 8 seconds after the last look that did not find the request.
absent=$(now_ms)
for _ in $(seq 1200); do
  grep -q '^cmd=2 ' "$work/standalone.log" && break
  absent=$(now_ms)
  sleep 0.05
done
grep -q '^cmd=2 ' "$work/standalone.log" ||
  fail "the item was never asked for: $(cat "$work/update.log" "$work/standalone.log")"
earliest_reply=$((absent + delay_ms))
window=$(visible_windows "$demo_name" | head -1)
[[ -n $window ]] || fail "the installer's window is not there"
# Cancel is the shared button at client (434, 220).
click_client "$window" 434 220
clicked=$(now_ms)
question=
for _ in $(seq 400); do
  question=$(visible_windows "$demo_name" | grep -vx "$window" | head -1) || true
  [[ -n $question ]] && break
  sleep 0.05
done
shown=$(now_ms)
[[ -n $question ]] || fail "no question after Cancel: $(cat "$work/update.log")"
echo "the question appeared $((shown - clicked)) ms after the click," \
  "$((earliest_reply - shown)) ms before the item's reply could arrive"
# Ordered by events: the question is on the screen while the item's reply is
# still held by the server.
((shown < earliest_reply)) || fail "the question came only with the item's reply"
sleep 0.5
import -window root -crop 800x600+0+0 +repage "$shots/cancel-question.png"

# Yes (the default button) cancels: nothing of version 2 stays.
press "$question" Return
wait "$updater" || true
# The exit status as Windows sees it (Linux keeps only its low byte).
grep -q 'exit code 1602 after' "$work/update.log" ||
  fail "not ended as cancelled (1602): $(cat "$work/update.log")"
grep -q 'result: cancelled' "$work/update.log" || fail "the pass was not cancelled: $(cat "$work/update.log")"
[[ $(product_state) == "$before" ]] ||
  fail "the product changed: $(diff <(echo "$before") <(product_state))"
[[ $(cat "$sandbox/inet_registry") == "$registry_before" ]] || fail "the registry changed"
[[ -e $work/report.txt ]] && fail "a cancelled update started the product: $(cat "$work/report.txt")"

# ---- An update of many files, cancelled while fetching, then resumed ----
# The most item fetches the installer keeps running at once: the ceiling
# of its adaptive window (kMaxFetchesInFlight in install/item_fetcher.h).
in_flight=16
DEMO_LARGE_FILES=16 make_windows_demo "$work/v2big" 2
start_standalone --repo "$work/v2big/repo" --delay-ms 600
write_demo_update_list "$work/big.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
# The item requests of the new server's log ("archive=A key=K" each).
item_requests() { grep '^cmd=2 ' "$work/standalone.log" | cut -d' ' -f2,3 || true; }
wine "$win/Updater.exe" /no-start /log "$(winpath "$work/big.log")" \
  "$(winpath "$work/big.pkl")" >"$work/big.out" 2>&1 &
updater=$!
pids+=("$updater")
for _ in $(seq 1200); do
  (($(item_requests | wc -l) >= 6)) && break
  sleep 0.05
done
(($(item_requests | wc -l) >= 6)) || fail "the items were never asked for: $(cat "$work/big.log")"
window=$(visible_windows "$demo_name" | head -1)
[[ -n $window ]] || fail "the installer's window is not there"
click_client "$window" 434 220
question=$(windows_named "$demo_name" 2 | tail -1) || fail "no question after Cancel: $(cat "$work/big.log")"
press "$question" Return
wait "$updater" || true
grep -q 'result: cancelled' "$work/big.log" || fail "the big update was not cancelled: $(cat "$work/big.log")"
[[ $(product_state) == "$before" ]] || fail "the cancelled big update changed the product"
kept=$(find "$sandbox/Cache/$demo_code" -type f 2>/dev/null | wc -l)
((kept > 0)) || fail "nothing kept in the item cache after the cancel"
asked=$(item_requests | wc -l)

quiet_run "$work/resumed.log" /no-start "$(winpath "$work/big.pkl")"
[[ $status -eq 0 ]] || fail "the resumed update failed: $(cat "$work/resumed.log")"
grep -q 'from the item cache' "$work/resumed.log" || fail "nothing taken from the item cache"
[[ -f "$app/Data/part16.bin" ]] || fail "the resumed update did not install everything"
[[ ! -e $sandbox/Cache ]] || fail "the item cache is left after the update: $(ls -R "$sandbox/Cache")"
requests=$(item_requests | wc -l)
distinct=$(item_requests | sort -u | wc -l)
((requests - distinct <= in_flight)) ||
  fail "$requests item requests for $distinct items: $(item_requests | sort | uniq -d)"
echo "cancelled after $asked item requests with $kept kept; $requests requests for $distinct items"

wineserver -k || true
echo "wine_cancel: passed in $((SECONDS - started)) s; screenshot in $shots/cancel-question.png"
