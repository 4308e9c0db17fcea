#!/usr/bin/env bash
# Runs the Windows interface as a person would, under Wine on a virtual X
# display: the backend's tests on real windows, then the installer on the demo
# list in a desktop window, with screenshots kept under the build folder, the
# Exit button pressed through its keyboard mnemonic, a message box answered
# with Return, a second copy handing its list to the first, and the choice
# page of a product description in its Easy and Custom forms, and its Custom
# form on a long location, with and without the warning picture.
#
#   bash tests/scripts/wine_gui.sh     (the Windows build in build/win32)
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"

require_tools wine wineserver Xvfb xdotool import
require_built "$win/orva_tests.exe" "$win/Updater.exe" "$win/pkatool.exe"
mkdir -p "$shots"
start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"

# Each check that fails is reported and the run goes on to the next, so that
# one run shows every broken window; the script fails at the end.
status=0
check_failed() {
  echo "$script_name: FAILED: $*" >&2
  status=1
}

# 1. Controls, dialogs and the transfer window on real windows.
if ! wine "$win/orva_tests.exe" --gtest_filter='Win32Backend*:Win32CreateFolder*' --gtest_color=no \
    >"$shots/backend_tests.log" 2>&1; then
  check_failed "backend tests (see $shots/backend_tests.log)"
fi
grep -q 'SKIPPED' "$shots/backend_tests.log" && check_failed "backend tests found no display"

# 2. An alert: screenshot, then Return presses its default button (Yes).
ORVA_GUI_ALERT=1 wine "$win/orva_tests.exe" --gtest_filter='Win32AlertShot*' --gtest_color=no \
  >"$shots/alert_test.log" 2>&1 &
alert_run=$!
box=$(timeout 60 xdotool search --sync --name '^Orva Demo$' 2>/dev/null | head -1) || true
if [[ -z "$box" ]]; then
  check_failed "the alert did not appear"
else
  sleep 1
  import -window root "$shots/alert.png"
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key --window "$box" Return 2>/dev/null || true
fi
for _ in $(seq 1 40); do
  kill -0 "$alert_run" 2>/dev/null || break
  sleep 0.5
done
kill "$alert_run" 2>/dev/null || true
wait "$alert_run" 2>/dev/null || true
grep -q '\[  PASSED  \] 1 test' "$shots/alert_test.log" || check_failed "alert answer (see $shots/alert_test.log)"

# 3. The folder browser: Return takes the starting folder, Escape cancels and
#    keeps it; the dialog that makes a new folder refuses ":" (backend tests).
for key in ok cancel; do
  ORVA_GUI_FOLDER=$key wine "$win/orva_tests.exe" --gtest_filter='Win32FolderShot*' \
    --gtest_color=no >"$shots/folder_$key.log" 2>&1 &
  folder_run=$!
  # The browser's title is the system's; it is the newest visible window.
  sleep 4
  [[ $key == ok ]] && import -window root "$shots/folder_chooser.png"
  browser=$(xdotool search --onlyvisible --name '.' 2>/dev/null | tail -1) || true
  if [[ -n "$browser" ]]; then
    xdotool windowactivate --sync "$browser" 2>/dev/null || true
    if [[ $key == ok ]]; then xdotool key --window "$browser" Return; else xdotool key --window "$browser" Escape; fi 2>/dev/null || true
  fi
  for _ in $(seq 1 40); do
    kill -0 "$folder_run" 2>/dev/null || break
    sleep 0.5
  done
  kill "$folder_run" 2>/dev/null || true
  wait "$folder_run" 2>/dev/null || true
  grep -q '\[  PASSED  \] 1 test' "$shots/folder_$key.log" || check_failed "folder chooser $key (see $shots/folder_$key.log)"
done

# 4. The installer on the demo list, in a virtual desktop so it has a frame.
# An update list of an installed-looking product: the window shows its list
# handling and the search for the installation.
cp "$root/tests/scripts/data/not_installed.pkl" "$work/demo.pkl"
wine explorer /desktop=Orva,800x600 "$win/Updater.exe" "Z:$(echo "$work/demo.pkl" | tr / '\\')" \
  >"$shots/updater.log" 2>&1 &
updater=$!
window=$(timeout 60 xdotool search --sync --name '^Orva Demo$' 2>/dev/null | head -1) || true
if [[ -z "$window" ]]; then
  check_failed "the installer's window did not appear"
else
  sleep 2
  import -window root "$shots/status_page.png"
  # E&xit: Alt+X presses it; the installer ends.
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" alt+x 2>/dev/null || true
  for _ in $(seq 1 20); do
    xdotool search --name '^Orva Demo$' >/dev/null 2>&1 || break
    sleep 0.5
  done
  if xdotool search --name '^Orva Demo$' >/dev/null 2>&1; then
    import -window root "$shots/after_exit.png"
    check_failed "Exit did not close the installer"
  fi
fi
kill "$updater" 2>/dev/null || true
wait "$updater" 2>/dev/null || true

# 5. The choice page of a product description (archives made by pkatool)
#    with optional components: Easy Install first, then Custom Install, picked
#    in the pop-up from the keyboard, shows the component tree.
dist=$work/dist
mkdir -p "$dist"
for code in demo docs samples; do
  mkdir -p "$dist/src/$code/Demo"
  echo "$code" >"$dist/src/$code/Demo/$code.txt"
  wine "$win/pkatool.exe" pack "$(winpath "$dist/src/$code/Demo")" -o "$(winpath "$dist/$code.pka")" \
    --code "$code" --name "${code^}" --version 1.0 >>"$shots/pkatool.log" 2>&1 || check_failed "pkatool pack $code"
done
wine "$win/pkatool.exe" desc -o "$(winpath "$dist/demo.desc")" --code demo --name "Demo Product" \
  --version 1.0 "$(winpath "$dist/demo.pka")" "$(winpath "$dist/docs.pka")" --optional \
  --grp 'Extras\Help' "$(winpath "$dist/samples.pka")" --optional --default --grp Extras \
  >>"$shots/pkatool.log" 2>&1 || check_failed "pkatool desc"
# A desktop started while the last session's server is still ending goes
# down with it: wait for that server to end first.
wineserver -w
wine explorer /desktop=Choice,800x600 "$win/Updater.exe" "$(winpath "$dist/demo.desc")" \
  >"$shots/choice.log" 2>&1 &
chooser=$!
window=$(timeout 60 xdotool search --sync --name '^Demo Product$' 2>/dev/null | head -1) || true
if [[ -z "$window" ]]; then
  import -window root "$shots/choice_page.png"
  check_failed "the choice page's window did not appear"
else
  sleep 2
  import -window root "$shots/choice_page.png"
  # Tab goes to the shared Exit button, then to the pop-up; Down picks its
  # second item, Custom Install.
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" Tab Tab Down 2>/dev/null || true
  sleep 1
  import -window root "$shots/custom_page.png"
  if cmp -s "$shots/choice_page.png" "$shots/custom_page.png"; then
    check_failed "Custom Install changed nothing on the page"
  fi
fi
# E&xit ends it, so that the next copy is a first one.
[[ -z "$window" ]] || xdotool key --window "$window" alt+x 2>/dev/null || true
for _ in $(seq 1 20); do
  xdotool search --name '^Demo Product$' >/dev/null 2>&1 || break
  sleep 0.5
done
kill "$chooser" 2>/dev/null || true
wait "$chooser" 2>/dev/null || true
wineserver -w

# 5b. The Custom page with a long location (about 131 characters), laid out to fit
#     (the path shortened in its middle), then with the warning picture of a
#     location that needs an administrator beside the text.
# The folder exists (a missing one cannot be written): Z: and the Linux path
# of at most 129 characters make about 131 (a cut never ends in a space).
long_folder="$dist/Publisher With A Long Name/Products Of The Year/Suite Two Thousand And Twenty Six/Components Of The Suite/Version"
long_folder=$(sed 's|[ /]*$||' <<<"${long_folder:0:129}")
mkdir -p "$long_folder"
long=$(winpath "$long_folder")
for variant in long_path long_path_warning; do
  needs=
  [[ $variant == long_path_warning ]] && needs=1
  ORVA_TEST_NEEDS_ADMINISTRATOR=$needs wine explorer /desktop=Choice,800x600 "$win/Updater.exe" \
    /location "$long" "$(winpath "$dist/demo.desc")" >"$shots/$variant.log" 2>&1 &
  chooser=$!
  window=$(timeout 60 xdotool search --sync --name '^Demo Product$' 2>/dev/null | head -1) || true
  if [[ -z "$window" ]]; then
    check_failed "the choice page with a long location did not appear ($variant)"
  else
    sleep 2
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" Tab Tab Down 2>/dev/null || true
    sleep 1
    import -window root "$shots/custom_$variant.png"
    xdotool key --window "$window" alt+x 2>/dev/null || true
  fi
  for _ in $(seq 1 20); do
    xdotool search --name '^Demo Product$' >/dev/null 2>&1 || break
    sleep 0.5
  done
  kill "$chooser" 2>/dev/null || true
  wait "$chooser" 2>/dev/null || true
  wineserver -w
done

# 6. A second copy started on a list hands it to the first and ends; the first
#    opens it (its title becomes the product's).
wine "$win/Updater.exe" >"$shots/first.log" 2>&1 &
first=$!
if [[ -z "$(timeout 60 xdotool search --sync --name '^Varnholt Internet Installer$' 2>/dev/null | head -1)" ]]; then
  import -window root "$shots/first_copy.png"
  check_failed "the first copy's window did not appear"
else
  second_status=0
  timeout 60 wine "$win/Updater.exe" "Z:$(echo "$work/demo.pkl" | tr / '\\')" >"$shots/second.log" 2>&1 ||
    second_status=$?
  [[ $second_status -eq 124 ]] && check_failed "the second copy did not end"
  if [[ -z "$(timeout 30 xdotool search --sync --name '^Orva Demo$' 2>/dev/null | head -1)" ]]; then
    import -window root "$shots/second_copy.png"
    check_failed "the first copy did not open the handed-over list"
  else
    sleep 1
    import -window root "$shots/second_copy.png"
  fi
fi
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true

[[ $status -eq 0 ]] && echo "$script_name: passed; screenshots in $shots"
exit $status
