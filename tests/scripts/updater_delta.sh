#!/usr/bin/env bash
# Delta updates through the real programs (quiet runs under a hermetic HOME,
# the package server standing alone): a signed demo product's version 1 is
# installed, then updated to version 2 from a repository that also holds
# the manifest with patches (STEM.psig) and the patch of the changed file
# (patches/HH/HASH, made with xdelta3):
#   1. the changed file is made from its patch: the log says so, and the
#      server was asked for the patch and never for the file's item;
#   2. a patch tampered with under its name: the file comes whole and is
#      right;
#   3. a manifest with patches signed by another key is refused (the log
#      says why), and the update fetches the whole file.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
require_built "$pkatool" "$pkgserver" "$build/DemoApp" "$build/rename"
require_tools xdelta3 openssl
source "$(dirname "$0")/lib/pkgserver.bash"
source "$(dirname "$0")/lib/delta.bash"
ok=0

"$pkatool" keygen "$work/publisher" >/dev/null || fail "keygen"
"$pkatool" keygen "$work/other" >/dev/null || fail "keygen of the other key"
DEMO_SIGN_KEY=$work/publisher.key make_demo_product "$work/v1" 1 || fail "version 1 was not built"
DEMO_SIGN_KEY=$work/publisher.key make_demo_product "$work/v2" 2 || fail "version 2 was not built"

readme_v2=$demo_root/demo/product/version2/main/$demo_name/readme.txt

# The readme's path key as the server's log writes it.
logged_key="/${demo_name// /%20}/readme.txt"

# log_has LOG PATTERN: a log line (after its time stamp) matches PATTERN.
log_has() { grep -q "^[0-9-]* [0-9:.]* $2\$" "$1" || fail "no line '$2' in $1:
$(cat "$1")"; }

# update NAME: installs version 1 in a new home, then updates it from the
# repository $work/v2/repo; the log is $work/NAME.log.
update() {
  local name=$1
  home=$(hermetic "$name")
  quiet "$home" --quiet --no-start --log "$work/$name-install.log" "$work/v1/demo.desc"
  expect_status $ok "install of version 1 ($name)"
  start_standalone --repo "$work/v2/repo"
  url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
  write_demo_update_list "$work/$name.pkl" "$url"
  quiet "$home" --quiet --no-start --log "$work/$name.log" "$work/$name.pkl"
  expect_status $ok "update ($name)"
  cmp -s "$(programs_of "$home")/readme.txt" "$readme_v2" || fail "the readme was not updated ($name)"
  kill "$standalone_pid" && wait "$standalone_pid" 2>/dev/null || true
}

# ---- 1. The changed file from its patch ----
make_delta "$work/v1" "$work/v2" "$work/publisher.key"
update patched
log_has "$work/patched.log" "verified $demo_code (sequence 20)"
log_has "$work/patched.log" "made /$demo_name/readme.txt from a patch of the installed file ([0-9]* bytes fetched instead of [0-9]*)"
grep -q "cmd=5 archive=$demo_code -> 0" "$work/standalone.log" ||
  fail "the manifest with patches was not asked for: $(cat "$work/standalone.log")"
grep -q "cmd=4 patch=$patch_hash -> 0" "$work/standalone.log" ||
  fail "the patch was not asked for: $(cat "$work/standalone.log")"
! grep -q "key=$logged_key" "$work/standalone.log" ||
  fail "the readme's item was asked for: $(cat "$work/standalone.log")"

# ---- 2. A patch tampered with under its name ----
printf 'x' | dd of="$patch_file" bs=1 seek=$(( $(stat -c %s "$patch_file") / 2 )) conv=notrunc 2>/dev/null
update tampered
log_has "$work/tampered.log" "no patch used for /$demo_name/readme.txt: the patch that arrived is not the one signed; fetching the whole file"
grep -q "key=$logged_key -> 0" "$work/standalone.log" ||
  fail "the readme's item was not fetched whole: $(cat "$work/standalone.log")"

# ---- 3. A manifest with patches signed by another key ----
make_delta "$work/v1" "$work/v2" "$work/other.key"
update stranger
log_has "$work/stranger.log" "the manifest with patches of $demo_code is not used: .*; taking the one without patches"
log_has "$work/stranger.log" "verified $demo_code (sequence 20)"
! grep -q "from a patch" "$work/stranger.log" || fail "a patch was used: $(cat "$work/stranger.log")"
grep -q "key=$logged_key -> 0" "$work/standalone.log" ||
  fail "the readme's item was not fetched whole: $(cat "$work/standalone.log")"
echo "ok"
