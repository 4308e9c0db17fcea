#!/usr/bin/env bash
# Started with a .pkl from a folder that holds a .desc beside the program, the
# installer processes the .desc (install mode) and ignores the command line.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
[[ -x $pkatool ]] || fail "not built: $pkatool"

home=$(hermetic desc)
mkdir -p "$work/dist" "$work/src/Demo"
echo hello >"$work/src/Demo/readme.txt"
cp "$updater" "$work/dist/Updater"
"$pkatool" pack "$work/src/Demo" -o "$work/dist/demo.pka" --code demo --name Demo --version 1.0 >/dev/null
"$pkatool" desc -o "$work/dist/demo.desc" --code demo --name "Demo Product" --version 1.0 \
  "$work/dist/demo.pka" >/dev/null
printf '<product code="other" name="Other Product"><fileset code="other" name="Other"></fileset>' \
  >"$work/other.pkl"

updater=$work/dist/Updater
run_updater "$home" 'Exit\n' "$work/other.pkl"
expect_line "$out" "== Demo Product =="
expect_no_line "$out" "== Other Product =="
[[ $(grep -cxF "Getting list of files..." <<<"$out") -eq 1 ]] || fail "list loaded twice:
$out"
[[ $status -eq 0 ]] || fail "status $status"
echo "ok"
