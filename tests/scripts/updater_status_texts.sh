#!/usr/bin/env bash
# The installer in text mode ends each kind of list in its status text and
# waits for Exit; the exit status tells whether an error was shown.
set -euo pipefail
source "$(dirname "$0")/lib/updater.bash"

home=$(hermetic status)
printf '<product code="p" name="P"><fileset code="p" name="P"><folder><file name="f"></fileset>' >"$work/invalid.pkl"
printf 'no elements here\n' >"$work/empty.pkl"
printf '<product code="../../x" name="P"><fileset code="p" name="P"></fileset></product>' >"$work/unsafe.pkl"

# No document: "Initializing..." and nothing else until Exit.
run_updater "$home" 'Exit\n'
expect_line "$out" "Initializing..."
expect_line "$out" "Type one of: Exit"
expect_no_line "$out" "Getting list of files..."
[[ $status -eq 0 ]] || fail "no document: status $status"

# End of input answers the wait with Exit, as the line would.
run_updater "$home" ''
expect_line "$out" "Initializing..."
[[ $status -eq 0 ]] || fail "end of input: status $status"

# The invalid text is the one that stays.
for list in invalid unsafe; do
  run_updater "$home" 'Exit\n' "$work/$list.pkl"
  expect_line "$out" "The packing list is invalid."
  expect_no_line "$out" "Failed to get list of files!"
  [[ $status -eq 1 ]] || fail "$list list: status $status"
done

run_updater "$home" 'exit\n' "$work/empty.pkl"
expect_line "$out" "Failed to get list of files!"
expect_no_line "$out" "Searching for installed components..."
[[ $status -eq 1 ]] || fail "list without fileset: status $status"

# An update of a product that is not installed says so, and the exit status
# is the one of a product that is not installed.
write_update_list "$work/update.pkl"
run_updater "$home" 'Exit\n' "$work/update.pkl"
expect_line "$out" "Searching for installed components..."
expect_line "$out" "Orva Demo is not installed, so it can not be updated."
[[ $status -eq 5 ]] || fail "update list: status $status"
echo "ok"
