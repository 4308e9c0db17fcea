# Shared by the scripts that run the Windows build under Wine: the tools they
# need, paths between the two systems, and registry values. The caller
# defines fail() and exports WINEPREFIX before it asks for a path.

# require_tools TOOL...: each is installed, else the script fails:
# scripts/setup.sh installs every one, so a missing tool is a broken set-up.
require_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
    # A script that takes screenshots needs Wine's own fonts: without them
    # the caption buttons draw as letters of a substitute font.
    if [[ $tool == import && ! -f /usr/share/wine/fonts/marlett.ttf ]]; then
      fail "fonts-wine is not installed (scripts/setup.sh installs it)"
    fi
  done
}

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

# reg_value KEY NAME: the value as a 32-bit program sees it, or nothing.
reg_value() {
  wine reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
