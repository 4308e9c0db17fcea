#!/usr/bin/env bash
# A second copy hands its document to the first and exits without a window;
# the first copy opens the document.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"

home=$(hermetic second)
use_home "$home"
mkfifo "$work/input"
"${home_env[@]}" timeout 60 "$updater" <"$work/input" >"$work/first.out" 2>&1 &
first=$!
exec 3>"$work/input"  # the first copy's keyboard, kept open

# Wait until the first copy waits for the user.
for _ in $(seq 100); do
  grep -qxF "Type one of: Exit" "$work/first.out" && break
  sleep 0.1
done
grep -qxF "Type one of: Exit" "$work/first.out" || fail "first copy did not start:
$(cat "$work/first.out")"

write_update_list "$work/update.pkl"
"${home_env[@]}" timeout 20 "$updater" "$work/update.pkl" </dev/null >"$work/second.out" 2>&1 ||
  fail "second copy failed: $(cat "$work/second.out")"
[[ ! -s $work/second.out ]] || fail "second copy showed something: $(cat "$work/second.out")"

for _ in $(seq 100); do
  grep -qxF "Searching for installed components..." "$work/first.out" && break
  sleep 0.1
done
echo Exit >&3
exec 3>&-
# The list is an update of a product that is not installed here: the first
# copy says so and ends with that exit code (5).
set +e
wait "$first"
status=$?
set -e
[[ $status -eq 5 ]] || fail "first copy ended with $status"
out=$(cat "$work/first.out")
expect_line "$out" "Getting list of files..."
expect_line "$out" "Searching for installed components..."
expect_line "$out" "Orva Demo is not installed, so it can not be updated."
echo "ok"
