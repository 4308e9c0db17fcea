# Shared by the scripts that run the Windows build under Wine (sourced after
# script.bash): the Windows build, a virtual display, a fresh prefix, paths
# between the two systems, and registry values.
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
# offer to install .NET or Gecko, Wine's own fonts in place. The Wine server
# of the last prefix named is stopped at exit.
wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
