#!/usr/bin/env bash
# Two products that install the same files into one location, through the
# real programs (quiet runs under a hermetic HOME):
#   1. ONE (with its optional fileset ONE_EXTRA) and TWO both place
#      Suite/common.txt, and ONE_EXTRA and TWO both Suite/extra.txt; TWO's
#      install keeps the files ONE placed;
#   2. a partial uninstall of ONE_EXTRA leaves Suite/extra.txt, which TWO
#      still records, and the log says why;
#   3. the complete uninstall of ONE leaves Suite/common.txt the same way
#      and removes ONE's own file;
#   4. uninstalling TWO, their last owner, removes them.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
require_built "$pkatool"
ok=0
date=@1704110400  # 2024-01-01 12:00:00

# product CODE NAME FILE...: a product CODE whose one fileset places each
# FILE below Suite. Leaves $work/CODE/CODE.pka.
pack() {
  local code=$1 name=$2 stage=$work/stage-$1/Suite file
  shift 2
  mkdir -p "$stage" "$work/$code"
  for file; do
    printf 'the file %s\n' "$file" >"$stage/$file"
  done
  find "$work/stage-$code" -exec touch -h -d "$date" {} +
  "$pkatool" pack "$stage" -o "$work/$code/$code.pka" --code "$code" --name "$name" \
    --version 1.0 >/dev/null || fail "pack $code"
}
pack ONE "Product One" common.txt one.txt
pack ONE_EXTRA "One Extras" extra.txt
cp "$work/ONE_EXTRA/ONE_EXTRA.pka" "$work/ONE/"
pack TWO "Product Two" common.txt extra.txt two.txt
"$pkatool" desc -o "$work/ONE/one.desc" --code ONE --name "Product One" --version 1.0 \
  --internet no "$work/ONE/ONE.pka" "$work/ONE/ONE_EXTRA.pka" --optional --default \
  >/dev/null || fail "describe ONE"
"$pkatool" desc -o "$work/TWO/two.desc" --code TWO --name "Product Two" --version 1.0 \
  --internet no "$work/TWO/TWO.pka" >/dev/null || fail "describe TWO"

# log_has LOG PATTERN: a log line (after its time stamp) matches PATTERN.
log_has() { grep -q "^[0-9-]* [0-9:.]* $2\$" "$1" || fail "no line '$2' in $1:
$(cat "$1")"; }

home=$(hermetic shared)
location=$work/apps
suite=$location/Suite
uninstall=$home/.local/share/Varnholt/Internet/Uninstall

# ---- 1. Both installed into one location ----
quiet "$home" --quiet --no-start --location "$location" --log "$work/one.log" "$work/ONE/one.desc"
expect_status $ok "install ONE"
quiet "$home" --quiet --no-start --location "$location" --log "$work/two.log" "$work/TWO/two.desc"
expect_status $ok "install TWO"
log_has "$work/two.log" "kept $suite/common.txt (up to date, [0-9]* bytes)"
for file in common.txt extra.txt one.txt two.txt; do
  [[ -f $suite/$file ]] || fail "not installed: $suite/$file"
done
[[ -f $uninstall/ONE/_.pkl && -f $uninstall/TWO/_.pkl ]] || fail "no uninstall lists: $(ls -R "$uninstall")"

# ---- 2. Partial uninstall of ONE_EXTRA ----
quiet "$home" --quiet --components ONE_EXTRA --log "$work/partial.log" "$uninstall/ONE/_.pkl"
expect_status $ok "partial uninstall of ONE"
[[ -f $suite/extra.txt ]] || fail "the partial uninstall removed a file TWO records"
log_has "$work/partial.log" "skipped /Suite/extra.txt (still recorded by the installed product TWO)"

# ---- 3. Complete uninstall of ONE ----
quiet "$home" --quiet --log "$work/uninstall-one.log" "$uninstall/ONE/_.pkl"
expect_status $ok "uninstall ONE"
[[ -f $suite/common.txt ]] || fail "uninstalling ONE removed a file TWO records"
[[ ! -e $suite/one.txt ]] || fail "ONE's own file stays"
[[ ! -e $uninstall/ONE ]] || fail "ONE's records stay"
log_has "$work/uninstall-one.log" \
  "skipped /Suite/common.txt (still recorded by the installed product TWO)"

# ---- 4. The last owner takes them along ----
quiet "$home" --quiet --log "$work/uninstall-two.log" "$uninstall/TWO/_.pkl"
expect_status $ok "uninstall TWO"
[[ ! -e $suite ]] || fail "files stay after their last owner went: $(ls -R "$suite")"

echo "updater_shared_files: all cases passed"
