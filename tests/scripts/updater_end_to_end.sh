#!/usr/bin/env bash
# The installer from start to end, driven in text mode as a person would, on
# the bundled demo product under a hermetic HOME:
#   1. Easy Install from the ".desc": files, dates, modes, the shortcut, the
#      installed-product registry, the uninstall index and lists;
#   2. Custom Install without the optional documentation;
#   3. an update from the package server fetches only the changed file;
#   4. a fileset installed at a newer version is left alone;
#   5. Cancel typed while a slow server holds the item is asked about
#      before the reply arrives, and confirmed it changes nothing;
#   6. "Start It Now!" leaves the launch file and starts the program; when
#      another user took the launch file's name first (a folder, a link to
#      their file) the program starts all the same and nothing of theirs
#      is written;
#   7. partial and complete uninstall; a file the user edited stays;
#   8. self-update: the running installer is replaced, restarts on the
#      hand-off list and the new copy removes the old one; the same through
#      the rename helper when the installer cannot rename itself.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
demo_app=$build/DemoApp
require_built "$pkatool" "$pkgserver" "$demo_app" "$build/rename"
source "$(dirname "$0")/lib/pkgserver.bash"

make_demo_product "$work/v1" 1 || fail "version 1 was not built"
make_demo_product "$work/v2" 2 || fail "version 2 was not built"


# tree_state DIR: one line per item below DIR: path, type and mode, and for
# files size, modification time and checksum, to compare a folder before and
# after (a folder's own time moves whenever a temporary file comes and goes).
tree_state() {
  (cd "$1" && find . -type d -printf '%p %y %m\n' | sort &&
    find . ! -type d -printf '%p %y %m %s %T@\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0 -r md5sum)
}

# ---- 1. Easy Install ----
home=$(hermetic easy)
run_updater "$home" 'Install\nExit\n' "$work/v1/demo.desc"
[[ $status -eq 0 ]] || fail "easy install: status $status
$out"
expect_line "$out" "Determining files that need to be installed..."
expect_line "$out" "Install $demo_name..."
expect_line "$out" "Files left to install:"
expect_line "$out" "cleaning up..."
expect_line "$out" "$demo_name was successfully installed!"
expect_line "$out" "Type one of: Start It Now!, Exit"
app=$(programs_of "$home")
for file in DemoApp readme.txt license.txt Documentation/guide.txt; do
  [[ -f $app/$file ]] || fail "not installed: $app/$file"
done
cmp -s "$app/DemoApp" "$demo_app" || fail "the installed program differs from the packed one"
[[ -x $app/DemoApp ]] || fail "the installed program cannot be run"
[[ $(stat -c %a "$app/DemoApp") == 755 ]] || fail "program mode $(stat -c %a "$app/DemoApp")"
# The archive's dates, with the installer's 100 ms mark.
[[ $(date -u -r "$app/readme.txt" +%FT%T.%3N) == 2024-01-01T12:00:00.100 ]] ||
  fail "readme date $(date -u -r "$app/readme.txt" +%FT%T.%3N)"
shortcut=$(menu_of "$home")/$demo_name.desktop
[[ -f $shortcut ]] || fail "no shortcut: $shortcut"
grep -qxF "Exec=\"$app/DemoApp\"" "$shortcut" || fail "shortcut target: $(cat "$shortcut")"
registry=$(sandbox_of "$home")/inet_registry
grep -qxF "install=$app/" "$registry" || fail "no install path in: $(cat "$registry")"
grep -qxF "app=$app/DemoApp" "$registry" || fail "no launch entry in: $(cat "$registry")"
grep -qxF "[DEMO_DOCS]" "$registry" || fail "no docs record in: $(cat "$registry")"
easy_home=$home

# ---- 2. Custom Install without the documentation ----
home=$(hermetic custom)
run_updater "$home" "Custom Install\nuntick $demo_group\nInstall\nExit\n" "$work/v1/demo.desc"
[[ $status -eq 0 ]] || fail "custom install: status $status
$out"
app=$(programs_of "$home")
[[ -f $app/DemoApp && ! -e $app/Documentation ]] || fail "custom install placed: $(ls -R "$app")"
grep -qxF "[DEMO_DOCS]" "$(sandbox_of "$home")/inet_registry" &&
  fail "the documentation was recorded though left out"

# ---- 3. Update from the package server: only the changed file ----
start_standalone --repo "$work/v2/repo"
write_demo_update_list "$work/update.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
home=$easy_home
app=$(programs_of "$home")
before_license=$(stat -c %Y.%s "$app/license.txt")
run_updater "$home" 'Exit\n' "$work/update.pkl"
expect_line "$out" "Determining files that need to be updated..."
expect_line "$out" "Update $demo_name..."
items=$(grep -c '^cmd=2 ' "$work/standalone.log" || true)
[[ $items -eq 1 ]] || fail "$items items fetched, 1 expected: $(cat "$work/standalone.log")"
grep -q '^cmd=2 archive=DEMO key=/Orva%20Demo/readme.txt -> 0$' "$work/standalone.log" ||
  fail "not the readme: $(cat "$work/standalone.log")"
cmp -s "$app/readme.txt" "$demo_root/demo/product/version2/main/$demo_name/readme.txt" ||
  fail "the readme was not updated"
[[ $(stat -c %Y.%s "$app/license.txt") == "$before_license" ]] || fail "license.txt changed"
grep -qx 'version=33554432' "$(sandbox_of "$home")/inet_registry" ||
  fail "version 2 not recorded: $(cat "$(sandbox_of "$home")/inet_registry")"

# ---- 4. A fileset installed at a newer version is left alone ----
home=$(hermetic newer)
run_updater "$home" 'Install\nExit\n' "$work/v1/demo.desc"
[[ $status -eq 0 ]] || fail "install for the newer-fileset case: status $status"
app=$(programs_of "$home")
rm "$app/Documentation/guide.txt"
sed -i '/^\[DEMO_DOCS\]$/,/^\[/ s/^version=.*/version=50331648/' "$(sandbox_of "$home")/inet_registry"
: >"$work/standalone.log"
run_updater "$home" 'Exit\n' "$work/update.pkl"
[[ ! -e $app/Documentation/guide.txt ]] || fail "the newer documentation fileset was installed over"
grep -q 'key=/Orva%20Demo/Documentation/guide.txt' "$work/standalone.log" && fail "the guide was fetched"
cmp -s "$app/readme.txt" "$demo_root/demo/product/version2/main/$demo_name/readme.txt" ||
  fail "the main fileset was not updated beside the newer one"

# ---- 5. Cancel confirmed while an item is fetched ----
home=$(hermetic cancel)
run_updater "$home" 'Install\nExit\n' "$work/v1/demo.desc"
[[ $status -eq 0 ]] || fail "install for the cancel case: status $status"
app=$(programs_of "$home")
before=$(tree_state "$home/.local")
slow_ms=4000
start_standalone --repo "$work/v2/repo" --delay-ms "$slow_ms"
write_demo_update_list "$work/slow.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
DEMO_APP_REPORT="$work/cancel.report" start_fed_updater "$home" "$work/slow.pkl"
wait_for_output "getting data..."
# The server logs the item's request as it arrives and holds the reply: it
# cannot leave before $slow_ms after the last look that did not find it.
absent=$(date +%s%3N)
for _ in $(seq 600); do
  grep -q '^cmd=2 ' "$work/standalone.log" && break
  absent=$(date +%s%3N)
  sleep 0.05
done
grep -q '^cmd=2 ' "$work/standalone.log" || fail "the item was never asked for"
feed_line "Cancel"
wait_for_output "Are you sure you want to cancel?"
asked=$(date +%s%3N)
# The typed Cancel is answered while the installer waits for the item, not
# when its reply arrives.
((asked < absent + slow_ms)) || fail "the question came only with the item's reply"
feed_line "Yes"
finish_fed_updater
expect_line "$out" "Are you sure you want to cancel?"
# A cancelled update starts the product as it was, and the installer quits.
for _ in $(seq 50); do
  [[ -s $work/cancel.report ]] && break
  sleep 0.1
done
grep -q "Demo App ran" "$work/cancel.report" || fail "the product was not started: $out"
rm -f "$home/tmp"/tollan_*.lch
after=$(tree_state "$home/.local")
[[ $before == "$after" ]] || fail "cancel changed the installation:
$(diff <(echo "$before") <(echo "$after"))"

# wait_for_line FILE TEXT: waits up to 30 s for TEXT to be a line of FILE.
wait_for_line() {
  for _ in $(seq 300); do
    grep -qxF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line '$2' in $1: $(cat "$1" 2>/dev/null)"
}

# ---- 6. Start It Now! on a product with nothing left to install ----
home=$(hermetic custom)
DEMO_APP_REPORT="$work/start.report" run_updater "$home" \
  "Custom Install\nuntick $demo_group\nInstall\nStart It Now!\n" "$work/v1/demo.desc"
expect_no_line "$out" "Files left to install:"
expect_line "$out" "$demo_name was successfully installed!"
expect_line "$out" "Starting $demo_name..."
# The program runs on its own; it says what it found in its report.
wait_for_line "$work/start.report" "Demo App ran"
grep -q "^Found launch file $home/tmp/tollan_DEMO.lch, mode byte 0" "$work/start.report" ||
  fail "the program did not find the launch file: $(cat "$work/start.report")"

# The launch file's name taken in the temporary folder before the run.
for taken in folder link; do
  home=$(hermetic "taken-$taken")
  lch=$home/tmp/tollan_DEMO.lch
  if [[ $taken == folder ]]; then
    mkdir "$lch"
  else
    printf 'theirs\n' >"$work/theirs-$taken"
    ln -s "$work/theirs-$taken" "$lch"
  fi
  DEMO_APP_REPORT="$work/taken-$taken.report" run_updater "$home" \
    "Custom Install\nuntick $demo_group\nInstall\nStart It Now!\n" "$work/v1/demo.desc"
  [[ $status -eq 0 ]] || fail "launch file name taken by a $taken: status $status
$out"
  expect_line "$out" "Starting $demo_name..."
  expect_no_line "$out" "Failed to start $demo_name."
  wait_for_line "$work/taken-$taken.report" "Demo App ran"
  if [[ $taken == folder ]]; then
    [[ -d $lch && -z $(ls -A "$lch") ]] || fail "the folder at the launch file's name changed"
  else
    [[ $(cat "$work/theirs-$taken") == theirs ]] || fail "the launch file was written through a link"
  fi
done

# ---- 7. Partial and complete uninstall through the uninstall entry ----
home=$easy_home
app=$(programs_of "$home")
sandbox=$(sandbox_of "$home")
[[ -x $sandbox/Updater && -x $sandbox/rename ]] || fail "the installer was not placed: $(ls "$sandbox")"
entry=$(sed -n 's/^UninstallString=//p' "$home/.config/orva/registry.ini")
[[ $entry == "\"$sandbox/Updater\" $sandbox/Uninstall/DEMO/_.pkl" ]] || fail "uninstall entry: $entry"
index=$sandbox/Uninstall/DEMO/_.pkl
# The index declares UTF-8 with its byte-order mark.
expected_index=$(printf '%s\r\n' $'\xEF\xBB\xBF<uninstall>' \
  "<product code=\"DEMO\" name=\"$demo_name\" version=\"2.0\" publisher=\"$demo_publisher\">" \
  $'\t<fileset code="DEMO" filesrc="DEMO.pkl" name="Orva Demo" version="2.0" uninstall>' \
  $'\t</fileset>' \
  $'\t<fileset code="DEMO_DOCS" filesrc="DEMO_DOCS.pkl" name="Documentation" version="1.0" uninstall optional grp="Extras">' \
  $'\t</fileset>' '</product>')
[[ $(cat "$index") == "$expected_index" ]] || fail "index differs:
$(diff <(echo "$expected_index") "$index" | cat -A)"
grep -q 'name="readme.txt"' "$sandbox/Uninstall/DEMO/DEMO.pkl" || fail "no readme in the list"
# The entry's size is what an uninstall would remove: the lists' files.
estimated_size() { sed -n 's/^EstimatedSize=//p' "$home/.config/orva/registry.ini"; }
listed_kib() {
  cat "$sandbox"/Uninstall/DEMO/*.pkl | grep -o ' datalen="[0-9]*"' | grep -o '[0-9]*' |
    awk '{ s += $1 } END { printf "%d", (s + 1023) / 1024 }'
}
size_before=$(estimated_size)
[[ $size_before == "$(listed_kib)" ]] || fail "entry size $size_before, lists $(listed_kib) KiB"
updater=$sandbox/Updater run_updater "$home" \
  "Partial Uninstall\ntick $demo_group\nUninstall\nYes\nExit\n" "$sandbox/Uninstall/DEMO/_.pkl"
expect_line "$out" "Are you sure you want to uninstall $demo_name?"
expect_line "$out" "$demo_name was successfully uninstalled!"
[[ ! -e $app/Documentation && -f $app/DemoApp ]] || fail "partial uninstall left: $(ls -R "$app")"
[[ ! -e $sandbox/Uninstall/DEMO/DEMO_DOCS.pkl ]] || fail "the removed fileset's list stays"
grep -q DEMO_DOCS "$index" && fail "the index still names the documentation"
# The documentation is a few hundred bytes, so in whole KiB the size may stay
# the same; what counts is that it is what the remaining lists name.
[[ $(estimated_size) == "$(listed_kib)" && $(estimated_size) -le $size_before ]] ||
  fail "entry size after the partial uninstall: $(estimated_size), lists $(listed_kib) KiB"
printf 'my notes\n' >>"$app/license.txt"
updater=$sandbox/Updater run_updater "$home" 'Uninstall\nYes\nExit\n' "$index"
expect_line "$out" "$demo_name was successfully uninstalled!"
[[ -f $app/license.txt && ! -e $app/DemoApp && ! -e $app/readme.txt ]] ||
  fail "complete uninstall left: $(ls -R "$app")"
[[ ! -e $(menu_of "$home")/$demo_name.desktop ]] || fail "the shortcut stays"
[[ ! -e $sandbox/Uninstall/DEMO ]] || fail "the uninstall folder stays"
grep -q '^\[DEMO\]$' "$sandbox/inet_registry" && fail "the registry record stays"
grep -q 'Uninstall' "$home/.config/orva/registry.ini" && fail "the uninstall entry stays"

# ---- 7b. A description that ships no installer fileset ----
# The uninstall entry must still start: the running installer places its own
# copy (and the rename helper) in the sandbox folder before it registers it.
cp -r "$work/v1" "$work/nosetup"
rm -f "$work/nosetup/uninstall.pka" "$work/nosetup/uninstall.sig"
home=$(hermetic nosetup)
run_updater "$home" 'Install\nExit\n' "$work/nosetup/demo.desc"
[[ $status -eq 0 ]] || fail "install without an installer fileset: status $status
$out"
sandbox=$(sandbox_of "$home")
[[ -x $sandbox/Updater && -x $sandbox/rename ]] || fail "the installer did not place itself: $(ls "$sandbox")"
[[ -z $(find "$sandbox" -maxdepth 1 -name '*.tmp') ]] || fail "temporary copies stay: $(ls "$sandbox")"
entry=$(sed -n 's/^UninstallString=//p' "$home/.config/orva/registry.ini")
[[ $entry == "\"$sandbox/Updater\" $sandbox/Uninstall/DEMO/_.pkl" ]] || fail "uninstall entry: $entry"
updater=$sandbox/Updater run_updater "$home" 'Uninstall\nYes\nExit\n' "$sandbox/Uninstall/DEMO/_.pkl"
[[ $status -eq 0 ]] || fail "the entry's program did not run: status $status
$out"
expect_line "$out" "$demo_name was successfully uninstalled!"

# ---- 8. Self-update ----
DEMO_NEW_UPDATER=1 make_demo_product "$work/v3" 2 || fail "the newer installer was not built"
start_standalone --repo "$work/v3/repo"
write_demo_update_list "$work/self.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
for way in rename helper; do
  home=$(hermetic "self-$way")
  # The documentation left out: the copy the update hands over to leaves it
  # out too.
  run_updater "$home" "Custom Install\nuntick $demo_group\nInstall\nExit\n" "$work/v1/demo.desc"
  [[ $status -eq 0 ]] || fail "install for self-update: status $status"
  sandbox=$(sandbox_of "$home")
  app=$(programs_of "$home")
  deny=
  [[ $way == helper ]] && deny=1
  updater=$sandbox/Updater ORVA_TEST_DENY_SELF_RENAME=$deny DEMO_APP_REPORT="$work/self-$way.report" \
    run_updater "$home" '' "$work/self.pkl"
  # The new copy goes on alone and ends by starting the updated product.
  wait_for_line "$work/self-$way.report" "Demo App ran"
  grep -q 'mode byte 1' "$work/self-$way.report" || fail "$way: $(cat "$work/self-$way.report")"
  for _ in $(seq 100); do
    [[ ! -e $sandbox/00000000 ]] && break
    sleep 0.1
  done
  [[ ! -e $sandbox/00000000 ]] || fail "$way: the old installer stays: $(ls "$sandbox")"
  [[ -z $(find "$sandbox" -maxdepth 1 -name '*.tmp') ]] || fail "$way: temporary files stay"
  [[ -z $(find "$home/.cache/orva" -name '*.pkl' 2>/dev/null) ]] ||
    fail "$way: hand-off lists stay: $(ls "$home/.cache/orva")"
  cmp -s "$sandbox/Updater" <(cat "$updater" && printf '\n') ||
    fail "$way: the installer was not replaced by the newer copy"
  cmp -s "$app/readme.txt" "$demo_root/demo/product/version2/main/$demo_name/readme.txt" ||
    fail "$way: the new copy did not finish the update"
  [[ ! -e $app/Documentation ]] || fail "$way: the left-out documentation was installed"
  grep -q DEMO_DOCS "$sandbox/Uninstall/DEMO/_.pkl" && fail "$way: the index names the documentation"
done

echo "ok"
