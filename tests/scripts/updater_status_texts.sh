#!/usr/bin/env bash
# The installer in text mode ends each kind of list in its status text and
# waits for Exit; the exit status tells whether an error was shown.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
require_built "$pkatool" "$build/DemoApp" "$build/rename"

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
# A real install shows the bytes done of the total under the bars, and ends
# with all of them done and the speed (no time left); the progress line is
# the whole's: it goes once from 0 to 100 % while the items fill their own.
make_demo_product "$work/demo" 1 || fail "the demo product was not built"
home=$(hermetic progress)
run_updater "$home" 'Install\nExit\n' "$work/demo/demo.desc"
[[ $status -eq 0 ]] || fail "install: status $status
$out"
size='[0-9]+(\.[0-9])?[KMG]'
grep -qE "^$size of $size\$" <<<"$out" || fail "no line of bytes before any moved:
$out"
final=$(grep -E "^$size of $size \($size/s\)\$" <<<"$out" | tail -n 1)
[[ -n $final ]] || fail "no line of all bytes done:
$out"
[[ ${final%% of *} == $(sed -E 's/^.* of ([^ ]+) .*$/\1/' <<<"$final") ]] ||
  fail "the last line is not all done: $final"
[[ $(grep -c '^\[##########\] 100%$' <<<"$out") -eq 1 ]] || fail "the progress line is not the whole's:
$out"
echo "ok"
