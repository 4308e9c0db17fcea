#!/usr/bin/env bash
# Continuing as administrator, driven in text mode with the test seam that
# makes every location need an administrator (ORVA_TEST_NEEDS_ADMINISTRATOR=1):
#   1. the choice page blocks Install and offers "Continue as Administrator...";
#   2. after Custom Install without the documentation and Choose... to
#      another folder, accepting it starts a second copy on a hand-off list
#      and the first one ends;
#   3. the second copy, which never makes the offer itself, installs exactly
#      the chosen components in the chosen folder for all users (its
#      uninstall entry under HKLM in the registry stand-in) without asking,
#      and leaves no hand-off list behind it.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$root/tests/scripts/lib/demo_product.bash"
require_built "$pkatool" "$build/DemoApp"

make_demo_product "$work/dist" 1 >/dev/null || fail "the demo product was not built"
home=$(hermetic elevate)
place=$work/chosen
mkdir -p "$place"
export ORVA_TEST_NEEDS_ADMINISTRATOR=1

# ---- 1. and 2. The offer, the choices, accepting it ----
run_updater "$home" "Custom Install\nuntick $demo_group\nChoose...\n$place\nContinue as Administrator\n" \
  "$work/dist/demo.desc"
expect_line "$out" "Type one of: Easy Install, Custom Install, Choose..., Continue as Administrator..., Exit"
expect_line "$out" "> Continue as Administrator"
[[ $status -eq 0 ]] || fail "the first copy ended with status $status: $out"

# ---- 3. The second copy finishes the install ----
app=$place/$demo_name
for _ in $(seq 300); do
  grep -q '^UninstallString=' "$home/.config/orva/registry.ini" 2>/dev/null && break
  sleep 0.1
done
[[ -f $app/DemoApp && -f $app/readme.txt ]] || fail "not installed in the chosen folder: $(ls -R "$place")"
[[ ! -e $app/Documentation ]] || fail "the unticked documentation was installed"
[[ ! -e $(programs_of "$home")/$demo_name ]] || fail "installed in the proposed folder as well"
section=$(sed -n '/^\[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orva Demo\]$/,/^\[/p' \
  "$home/.config/orva/registry.ini")
grep -q '^UninstallString=' <<<"$section" || fail "no entry under HKLM: $(cat "$home/.config/orva/registry.ini")"
grep -q '^\[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' "$home/.config/orva/registry.ini" &&
  fail "an entry under HKCU"
# The second copy runs on: wait until it has ended, then no list is left.
for _ in $(seq 100); do
  pgrep -f "^$updater " >/dev/null 2>&1 || break
  sleep 0.1
done
leftover=$(find "$home" -name '[0-9]*.pkl' -path '*orva*' 2>/dev/null)
[[ -z $leftover ]] || fail "hand-off lists left: $leftover"

echo "ok"
