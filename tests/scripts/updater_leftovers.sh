#!/usr/bin/env bash
# Nothing of the installer outlives what it installed, on the bundled demo
# product under a hermetic HOME:
#   1. a first install that fails leaves no state of the installer (no
#      registry file, journal folder, sandbox or Start Menu folder);
#   2. with two products of the maker installed, uninstalling one keeps the
#      shared parts (the installer's copies, the registry, the journal
#      folder); uninstalling the last one leaves nothing of the installer.
# Each case lists every item left under the HOME and compares it with what
# the user's own system folders hold before any run.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
require_built "$pkatool" "$build/DemoApp" "$build/rename"

make_demo_product "$work/demo" 1 || fail "the demo product was not built"
# A second product of the same maker: other codes, its own folder.
(demo_code=OTHER demo_docs_code=OTHER_DOCS demo_setup_code=OTHER_SETUP \
  make_demo_product "$work/other" 1) || fail "the second product was not built"

# left_over HOME: every item under HOME, minus the scratch TMPDIR and the
# folders that stand for the system's own (the programs folders, the Start
# Menu list, the system registry stand-in and the user's settings).
left_over() {
  (cd "$1" && find . -mindepth 1 | sort | grep -v -x -E '\./(tmp(/.*)?|\.cache)' |
    grep -v -x -E '\./\.local(/opt|/lib|/share|/share/applications)?' |
    grep -v -x -E '\./\.config(/orva(/registry\.ini(\.lock)?)?)?' |
    grep -v -x -F "./.config/Varnholt Internet Installer.ini" || true)
}

# ---- 1. A first install that fails ----
home=$(hermetic failed)
app=$(programs_of "$home")
# A file where the documentation's folder goes: the pass cannot place it.
mkdir -p "$app"
printf 'mine\n' >"$app/Documentation"
run_updater "$home" 'Install\nExit\n' "$work/demo/demo.desc"
expect_no_line "$out" "$demo_name was successfully installed!"
rm "$app/Documentation"
rmdir "$app"
left=$(left_over "$home")
[[ -z $left ]] || fail "the failed install left:
$left
$out"

# ---- 2. Two products, then none ----
home=$(hermetic two)
run_updater "$home" 'Install\nExit\n' "$work/demo/demo.desc"
[[ $status -eq 0 ]] || fail "install of the first product: status $status
$out"
# Its own location: the same files in the same place would be nothing to do.
mkdir -p "$home/second"
run_updater "$home" 'Install\nExit\n' --location "$home/second" "$work/other/demo.desc"
[[ $status -eq 0 ]] || fail "install of the second product: status $status
$out"
sandbox=$(sandbox_of "$home")
updater=$sandbox/Updater run_updater "$home" 'Uninstall\nYes\nExit\n' "$sandbox/Uninstall/DEMO/_.pkl"
expect_line "$out" "$demo_name was successfully uninstalled!"
for shared in Updater rename inet_registry Journal; do
  [[ -e $sandbox/$shared ]] || fail "$shared went while another product is installed: $(ls -A "$sandbox")"
done
grep -q '^\[OTHER\]$' "$sandbox/inet_registry" || fail "the other product's record went"
updater=$sandbox/Updater run_updater "$home" 'Uninstall\nYes\nExit\n' "$sandbox/Uninstall/OTHER/_.pkl"
expect_line "$out" "$demo_name was successfully uninstalled!"
rmdir "$home/second"
left=$(left_over "$home")
[[ -z $left ]] || fail "the last uninstall left:
$left"

echo "ok"
