#!/usr/bin/env bash
# The programs users get carry none of the environment variables through
# which the tests steer the installer (crash at a file operation, force the
# administrator offer, deny the self-rename): builds the Linux programs as
# the demo builds them (build/native) and the Windows programs as a release
# ships them (build/release-win32), makes a release with that Updater.exe
# through pkatool release --updater, and looks for the names with strings in
# every program and in every file of the release. Only the programs it
# checks are built: the rest of those configurations (the demo program, the
# load tool) is never shipped and would only lengthen the test command.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
cd "$root"
require_tools strings

# Every name a test hook reads, and the prefix any later one would carry.
hooks='ORVA_CRASH_AT_FILE_OP|ORVA_TEST_NEEDS_ADMINISTRATOR|ORVA_TEST_DENY_SELF_RENAME|ORVA_TEST_'

# The programs users get, by configuration.
native_programs=(Updater rename pkatool pkgserver)
windows_programs=(Updater rename pkatool)
bash scripts/build.sh native "${native_programs[@]}" >"$work/native.log" 2>&1 ||
  fail "the native build failed: $(tail -30 "$work/native.log")"
bash scripts/build.sh release-win32 "${windows_programs[@]}" >"$work/release-win32.log" 2>&1 ||
  fail "the Windows release build failed: $(tail -30 "$work/release-win32.log")"
native=$root/build/native
win=$root/build/release-win32

# check FILE...: fails when strings finds a hook name in any FILE.
check() {
  local f found
  for f in "$@"; do
    [[ -f $f ]] || fail "missing: $f"
    found=$(strings -a "$f" | grep -oE "$hooks" | sort -u | tr '\n' ' ' || true)
    [[ -z $found ]] || fail "$f contains the test hook name(s) $found"
  done
}

shipped=()
for program in "${native_programs[@]}"; do shipped+=("$native/$program"); done
for program in "${windows_programs[@]}"; do shipped+=("$win/$program.exe"); done
check "${shipped[@]}"

# A release of a one-file product with the Windows installer beside it.
mkdir -p "$work/src/main/Product"
printf 'a file\n' >"$work/src/main/Product/readme.txt"
cat >"$work/src/product.txt" <<'PRODUCT'
code: shipped
name: Shipped
version: 1.0
install_name: Shipped
publisher: Orva Test Publisher
fileset: shipped "main/Product" name=Shipped
PRODUCT
"$native/pkatool" keygen "$work/publisher" >/dev/null
"$native/pkatool" release "$work/src/product.txt" --out "$work/site" --key "$work/publisher.key" \
  --server http://127.0.0.1:1/tollan/cgi-bin/package.pl --updater "$win/Updater.exe" \
  >"$work/release.out" 2>&1 || fail "pkatool release failed: $(cat "$work/release.out")"
mapfile -t released < <(find "$work/site" -type f)
(( ${#released[@]} > 0 )) || fail "the release wrote nothing"
printf '%s\n' "${released[@]}" | grep -q '/Updater.exe$' || fail "the release holds no Updater.exe"
check "${released[@]}"
echo "shipped_programs_without_test_hooks: no test hook in the shipped programs"
