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
