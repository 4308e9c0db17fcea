# Shared by the scripts that run the Windows build under Wine (sourced after
# script.bash): the Windows build, a virtual display, a fresh prefix, paths
# between the two systems, registry values, the demo product built with the
# Windows programs, and finding and driving windows.
win=$root/build/win32
shots=$win/screenshots

# install_wine_fonts: puts Wine's own fonts (Tahoma for the dialogs, Marlett
# for the caption buttons, ...) into the Fonts folder of $WINEPREFIX. Debian's
# Wine names its data folder /usr/lib/wine/../../share/wine and its font
# loader never looks in the fonts folder there, so a fresh prefix has neither
# font and draws caption buttons as the letters "0 1 r". Wine reads the
# prefix's Fonts folder at each program's start: call this before the first
# program runs (the prefix folder need not be made yet).
install_wine_fonts() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts" && cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$fonts/"
}

# winpath PATH: the Linux path as a Windows program sees it (drive Z:).
winpath() { echo "Z:$(tr / '\\' <<<"$1")"; }

# unix_path C:\PATH: the file under the prefix that a C: path names.
unix_path() {
  local path=${1#[Cc]:\\}
  echo "$WINEPREFIX/drive_c/$(tr '\\' / <<<"$path")"
}

# reg_value KEY NAME: the value as a 32-bit program sees it, or nothing
# (a missing value is an answer, not an error).
reg_value() {
  wine reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}

# wine_prefix DIR: makes DIR the Wine prefix of every later Wine program,
# with nothing taken from the caller's Wine set-up: no debug output, no
# offer to install .NET or Gecko, Wine's own fonts in place, and English as
# the user's language (Wine takes it from the locale variables, and the
# installer speaks the user's language). The Wine server of the last prefix
# named is stopped at exit.
wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
  install_wine_fonts ||
    fail "Wine's fonts were not put in the prefix (scripts/setup.sh installs fonts-wine)"
  if [[ -z ${wine_server_stopped_at_exit:-} ]]; then
    wine_server_stopped_at_exit=1
    at_exit+=('wineserver -k 2>/dev/null')
  fi
}

# start_xvfb WIDTHxHEIGHTxDEPTH: a virtual X display for the windows, in
# $DISPLAY, stopped at exit. Xvfb picks a free display itself and writes its
# number to the pipe once it accepts clients, so two runs never race for one
# display and no sleep guesses.
start_xvfb() {
  local fd number pid
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "$1" >/dev/null 2>&1 &
  pid=$!
  at_exit+=("kill $pid 2>/dev/null")
  read -r -t 30 -u "$fd" number || fail "Xvfb did not start"
  exec {fd}<&-
  export DISPLAY=:$number
}

# screenshot_on_failure FILE: a failure keeps the whole screen in FILE.
screenshot_on_failure() {
  on_failure+=("[[ -z \${DISPLAY:-} ]] || import -window root '$1' 2>/dev/null")
}

# need_windows_demo [pkgserver]: what a script needs that installs the demo
# product with the Windows build: Wine, the Windows programs the product
# packs and the Linux pkatool that packs them ($pkatool), with
# lib/demo_product.bash loaded; with "pkgserver" also the Linux package
# server ($pkgserver) and lib/pkgserver.bash. Anything missing fails the
# script.
need_windows_demo() {
  pkatool=$build/pkatool
  require_tools wine wineserver
  require_built "$win/Updater.exe" "$win/rename.exe" "$win/DemoApp.exe" "$pkatool"
  source "$root/tests/scripts/lib/demo_product.bash"
  if [[ ${1:-} == pkgserver ]]; then
    pkgserver=$build/pkgserver
    require_built "$pkgserver"
    source "$root/tests/scripts/lib/pkgserver.bash"
  fi
}

# fresh_screenshots NAME: the screenshots NAME-*.png of an earlier run go;
# a failure keeps the whole screen in NAME-failure.png.
fresh_screenshots() {
  mkdir -p "$shots"
  rm -f "$shots/$1"-*.png
  screenshot_on_failure "$shots/$1-failure.png"
}

# boot_prefix: makes the prefix's Windows now (wineboot), so that no later
# program's start waits for it.
boot_prefix() { wine wineboot -i >/dev/null 2>&1 || fail "the prefix was not made"; }

# use_virtual_desktop [SIZE]: every later program runs in one virtual
# desktop of SIZE (default 800x600), so that windows have frames in the
# screenshots. Returns once the prefix's server has written the setting.
use_virtual_desktop() {
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Orva /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Orva /d "${1:-800x600}" /f >/dev/null 2>&1
  wineserver -w
}

# make_windows_demo OUTDIR VERSION: the demo product (make_demo_product of
# lib/demo_product.bash) with the Windows build's programs packed in; the
# script fails when it cannot be made. Settings of make_demo_product
# (DEMO_SIGN_KEY=..., DEMO_LARGE_FILES=...) go before the call.
make_windows_demo() {
  DEMO_APP=$win/DemoApp.exe DEMO_UPDATER=$win/Updater.exe make_demo_product "$1" "$2" ||
    fail "version $2 of the demo product was not built in $1"
}

# demo_report_to FILE: the demo program, when started, appends what it
# found (the launch file, its mode byte) to FILE.
demo_report_to() {
  export DEMO_APP_REPORT
  DEMO_APP_REPORT=$(winpath "$1")
}

# headless_prefix: a fresh prefix in the scratch folder and no display at
# all: an unattended run must need none.
headless_prefix() {
  unset DISPLAY
  wine_prefix "$scratch/prefix"
}

# quiet_run LOG ARGS...: Updater.exe /quiet /log LOG ARGS..., with nothing to
# read; what it printed goes to LOG.out, its exit status to $status (Wine
# hands a Windows exit code on modulo 256).
quiet_run() {
  local log=$1
  shift
  status=0
  wine "$win/Updater.exe" /quiet /log "$(winpath "$log")" "$@" </dev/null >"$log.out" 2>&1 || status=$?
}

# run_as_system COMMAND: runs an uninstall entry's command line as the system
# runs it: a batch file holds it exactly as the entry stores it, and cmd runs
# it as typed (the program in quotes, the rest bare). The script fails when
# it ends with a status other than 0.
run_as_system() {
  printf '@%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$1" >"$work/uninstall.bat"
  local status=0
  wine cmd /c "$(winpath "$work/uninstall.bat")" </dev/null >"$work/uninstall.out" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "quiet uninstall: status $status: $(cat "$work/uninstall.out")"
}

# visible_windows TITLE: the visible windows titled TITLE, oldest first
# (none: nothing printed).
visible_windows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

# windows_named TITLE [COUNT]: waits up to 60 s until there are COUNT
# (default 1) visible windows titled TITLE and prints them, oldest first;
# status 1 when they do not come.
windows_named() {
  local count=${2:-1} found
  for _ in $(seq 120); do
    found=$(visible_windows "$1")
    if [[ -n $found && $(wc -l <<<"$found") -ge $count ]]; then
      echo "$found"
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# wait_gone TITLE [SECONDS]: waits up to SECONDS (default 30) until no
# visible window has that title; status 1 when one stays.
wait_gone() {
  for _ in $(seq $((${2:-30} * 2))); do
    [[ -z $(visible_windows "$1") ]] && return 0
    sleep 0.5
  done
  return 1
}

# press WINDOW KEY...: brings the window to the front and sends it the keys
# (xdotool's names: Return, Tab, alt+x). A window that has gone meanwhile is
# no error here: the checks after it tell.
press() {
  local window=$1
  shift
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" "$@" 2>/dev/null || true
  # A key whose press closes the window (Return on a question) can leave
  # xdotool without its release: the key then stays down in the X server,
  # and its auto-repeat answers the next question on the screen. Released
  # here whatever became of the window.
  xdotool keyup "$@" 2>/dev/null || true
}

# click_client WINDOW X Y: a click at client coordinates X, Y of the
# installer's window. The client area starts inside the frame's border,
# caption and menu bar (Wine's default metrics in a fresh prefix: 3 + 19 +
# 19 pixels).
click_client() { xdotool mousemove --window "$1" $(($2 + 3)) $(($3 + 41)) click 1; }

# end_program PID [SECONDS]: gives the program up to SECONDS (default none)
# to end by itself, then stops it and waits for it.
end_program() {
  for _ in $(seq $((${2:-0} * 2))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.5
  done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
