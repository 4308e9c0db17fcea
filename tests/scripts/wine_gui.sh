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

# 1. Controls, dialogs and the transfer window on real windows; keyboard
#    use, what screen readers get, and the mirrored layout of Arabic and
#    Hebrew.
if ! wine "$win/orva_tests.exe" --gtest_filter='Win32Backend*:Win32CreateFolder*:Win32Keyboard*:Win32Accessibility*:Win32LayoutDirection*' --gtest_color=no \
    >"$shots/backend_tests.log" 2>&1; then
  check_failed "backend tests (see $shots/backend_tests.log)"
fi
grep -q 'SKIPPED' "$shots/backend_tests.log" && check_failed "backend tests found no display"

# 2. An alert: screenshot, then Return presses its default button (Yes).
ORVA_GUI_ALERT=1 wine "$win/orva_tests.exe" --gtest_filter='Win32AlertShot*' --gtest_color=no \
  >"$shots/alert_test.log" 2>&1 &
alert_run=$!
box=$(windows_named 'Orva Demo' | head -1) || true
if [[ -z "$box" ]]; then
  check_failed "the alert did not appear"
else
  sleep 1
  import -window root "$shots/alert.png"
  press "$box" Return
fi
end_program "$alert_run" 20
grep -q '\[  PASSED  \] 1 test' "$shots/alert_test.log" || check_failed "alert answer (see $shots/alert_test.log)"

# 3. The folder browser: Return takes the starting folder, Escape cancels and
#    keeps it; the dialog that makes a new folder refuses ":" (backend tests).
for key in ok cancel; do
  shown_before=$(xdotool search --onlyvisible --name '.' 2>/dev/null | sort) || true
  ORVA_GUI_FOLDER=$key wine "$win/orva_tests.exe" --gtest_filter='Win32FolderShot*' \
    --gtest_color=no >"$shots/folder_$key.log" 2>&1 &
  folder_run=$!
  # The browser's title is the system's; it is the newest of the visible
  # windows that were not there before the test started (up to a minute: a
  # fresh prefix on a busy machine is slow to show it).
  browser=
  for _ in $(seq 600); do
    browser=$(comm -13 <(echo "$shown_before") \
      <(xdotool search --onlyvisible --name '.' 2>/dev/null | sort) | tail -1) || true
    [[ -n "$browser" ]] && break
    kill -0 "$folder_run" 2>/dev/null || break
    sleep 0.1
  done
  [[ $key == ok ]] && import -window root "$shots/folder_chooser.png"
  if [[ -n "$browser" ]]; then
    if [[ $key == ok ]]; then press "$browser" Return; else press "$browser" Escape; fi
  fi
  end_program "$folder_run" 20
  grep -q '\[  PASSED  \] 1 test' "$shots/folder_$key.log" || check_failed "folder chooser $key (see $shots/folder_$key.log)"
done

# 4. The installer on the demo list, in a virtual desktop so it has a frame.
# An update list of an installed-looking product: the window shows its list
# handling and the search for the installation.
cp "$root/tests/scripts/data/not_installed.pkl" "$work/demo.pkl"
wine explorer /desktop=Orva,800x600 "$win/Updater.exe" "$(winpath "$work/demo.pkl")" \
  >"$shots/updater.log" 2>&1 &
updater=$!
window=$(windows_named 'Orva Demo' | head -1) || true
if [[ -z "$window" ]]; then
  check_failed "the installer's window did not appear"
else
  sleep 2
  import -window root "$shots/status_page.png"
  # E&xit: Alt+X presses it; the installer ends.
  press "$window" alt+x
  if ! wait_gone 'Orva Demo' 10; then
    import -window root "$shots/after_exit.png"
    check_failed "Exit did not close the installer"
  fi
fi
end_program "$updater"

# open_choice_page LOG [OPTION...]: the installer on the product description
# (made below), in a desktop of its own and in the background ($chooser);
# its window in $window, empty when it did not come.
open_choice_page() {
  local log=$1
  shift
  wine explorer /desktop=Choice,800x600 "$win/Updater.exe" "$@" "$(winpath "$dist/demo.desc")" \
    >"$log" 2>&1 &
  chooser=$!
  window=$(windows_named 'Demo Product' | head -1) || true
}
# custom_install WINDOW SHOT: the choice page opens with the focus on its
# first control, the pop-up; Down picks its second item, Custom Install.
# SHOT keeps the screen then.
custom_install() {
  press "$1" Down
  sleep 1
  import -window root "$2"
}
# end_choice_page: E&xit ends the copy that open_choice_page started, so
# that the next copy is a first one.
end_choice_page() {
  [[ -z $window ]] || xdotool key --window "$window" alt+x 2>/dev/null || true
  wait_gone 'Demo Product' 10 || true
  end_program "$chooser"
  wineserver -w
}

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
open_choice_page "$shots/choice.log"
if [[ -z "$window" ]]; then
  import -window root "$shots/choice_page.png"
  check_failed "the choice page's window did not appear"
else
  sleep 2
  import -window root "$shots/choice_page.png"
  custom_install "$window" "$shots/custom_page.png"
  if cmp -s "$shots/choice_page.png" "$shots/custom_page.png"; then
    check_failed "Custom Install changed nothing on the page"
  fi
fi
end_choice_page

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
  ORVA_TEST_NEEDS_ADMINISTRATOR=$needs open_choice_page "$shots/$variant.log" /location "$long"
  if [[ -z "$window" ]]; then
    check_failed "the choice page with a long location did not appear ($variant)"
  else
    sleep 2
    custom_install "$window" "$shots/custom_$variant.png"
  fi
  end_choice_page
done

# 6. A second copy started on a list hands it to the first and ends; the first
#    opens it (its title becomes the product's).
wine "$win/Updater.exe" >"$shots/first.log" 2>&1 &
first=$!
if ! windows_named 'Varnholt Internet Installer' >/dev/null; then
  import -window root "$shots/first_copy.png"
  check_failed "the first copy's window did not appear"
else
  second_status=0
  timeout 60 wine "$win/Updater.exe" "$(winpath "$work/demo.pkl")" >"$shots/second.log" 2>&1 ||
    second_status=$?
  [[ $second_status -eq 124 ]] && check_failed "the second copy did not end"
  if ! windows_named 'Orva Demo' >/dev/null; then
    import -window root "$shots/second_copy.png"
    check_failed "the first copy did not open the handed-over list"
  else
    sleep 1
    import -window root "$shots/second_copy.png"
  fi
fi
end_program "$first"

[[ $status -eq 0 ]] && echo "$script_name: passed; screenshots in $shots"
exit $status
