#!/usr/bin/env bash
# Files planted in the install location before the installer runs, through
# the real programs (quiet runs under a hermetic HOME):
#   1. signed product: a program planted where DemoApp goes, dated now (the
#      quick check calls it newer), and a readme of the right size and date
#      but other bytes are both replaced by the publisher's files, and the
#      product that starts is the publisher's;
#   2. signed product installed again: its own files are kept, and the log
#      gives each kept file's size on disk;
#   3. unsigned product: the quick check alone decides, so the planted
#      program is kept, and the log gives its real size, not the entry's.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
demo_app=$build/DemoApp
require_built "$pkatool" "$demo_app" "$build/rename"
ok=0

"$pkatool" keygen "$work/publisher" >/dev/null || fail "keygen"
DEMO_SIGN_KEY=$work/publisher.key make_demo_product "$work/signed" 1 ||
  fail "the signed product was not built"
make_demo_product "$work/unsigned" 1 || fail "the unsigned product was not built"
readme=$demo_root/demo/product/main/$demo_name/readme.txt

# log_has LOG PATTERN: a log line (after its time stamp) matches PATTERN.
log_has() { grep -q "^[0-9-]* [0-9:.]* $2\$" "$1" || fail "no line '$2' in $1:
$(cat "$1")"; }

# plant HOME: what another user leaves in the folder the product goes to.
planted='#!/bin/sh
echo planted
'
plant() {
  local app
  app=$(programs_of "$1")
  mkdir -p "$app"
  printf '%s' "$planted" >"$app/DemoApp"
  chmod 0755 "$app/DemoApp"
  # The readme's size and the archive's date, other bytes.
  head -c "$(stat -c %s "$readme")" /dev/zero | tr '\0' x >"$app/readme.txt"
  touch -d "$demo_date_v1" "$app/readme.txt"
}
planted_size=$(printf '%s' "$planted" | wc -c)

# ---- 1. Signed: planted files are replaced ----
home=$(hermetic signed)
plant "$home"
app=$(programs_of "$home")
quiet "$home" --quiet --no-start --log "$work/signed.log" "$work/signed/demo.desc"
expect_status $ok "signed install over planted files"
cmp -s "$app/DemoApp" "$demo_app" || fail "the planted program was kept: $(head -c 64 "$app/DemoApp")"
cmp -s "$app/readme.txt" "$readme" || fail "the planted readme was kept"
log_has "$work/signed.log" "replaced $app/DemoApp ([0-9]* bytes)"
log_has "$work/signed.log" "replaced $app/readme.txt ([0-9]* bytes)"
grep -q " kept $app/DemoApp " "$work/signed.log" && fail "the log says the planted program was kept"

# ---- 2. Signed, installed again: the publisher's files are kept ----
quiet "$home" --quiet --no-start --log "$work/again.log" "$work/signed/demo.desc"
expect_status $ok "signed install again"
log_has "$work/again.log" "kept $app/DemoApp (up to date, $(stat -c %s "$demo_app") bytes)"
log_has "$work/again.log" "kept $app/readme.txt (up to date, $(stat -c %s "$readme") bytes)"

# ---- 3. Unsigned: the quick check decides, the log tells the real size ----
home=$(hermetic unsigned)
plant "$home"
app=$(programs_of "$home")
quiet "$home" --quiet --no-start --log "$work/unsigned.log" "$work/unsigned/demo.desc"
expect_status $ok "unsigned install over planted files"
[[ $(cat "$app/DemoApp") == "$(printf '%s' "$planted")" ]] || fail "the unsigned run replaced a newer file"
log_has "$work/unsigned.log" "kept $app/DemoApp (up to date, $planted_size bytes)"

echo "updater_planted_files: all cases passed"
