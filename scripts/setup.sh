#!/usr/bin/env bash
# Installs what a build needs on a Debian 12 machine, with sudo when not run
# as root. Idempotent and quiet: packages already present are left alone.
#
#   bash scripts/setup.sh demo   what the Linux programs need to build and
#                                run (the demo): compiler, CMake, Ninja and
#                                the libraries they link
#   bash scripts/setup.sh        everything the tests need besides: the unit
#                                test and benchmark libraries, clang for the
#                                fuzz targets, mingw-w64 and Wine for the
#                                Windows build, a display, servers, Chromium,
#                                node and npm (tuf-js for the interop test),
#                                osslsigncode (pkatool release --codesign)
set -euo pipefail
profile=${1:-all}

demo_packages=(
  build-essential cmake ninja-build python3 pkg-config
  zlib1g-dev libmicrohttpd-dev libssl-dev libdeflate-dev
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev openssl
  clang libclang-rt-14-dev llvm
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32 wine64 fonts-wine fonts-noto-cjk
  xvfb xdotool imagemagick x11-utils liblnk-utils
  lighttpd lighttpd-mod-openssl tinyproxy nginx-light apache2-utils curl time procps binutils
  osslsigncode
  xdelta3
  chromium nodejs
)

case "$profile" in
  demo) packages=("${demo_packages[@]}") ;;
  all) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [demo]" >&2; exit 2 ;;
esac

# Root installs directly; anyone else through sudo (which asks for a
# password when it needs one).
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: not root and no sudo to install packages" >&2; exit 1; }
  as_root=(sudo)
fi

installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]]
}

need_i386=0
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [[ $profile == all ]]; then
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture (for wine32)"
    "${as_root[@]}" dpkg --add-architecture i386
    need_i386=1
  fi
  installed wine32:i386 || missing+=(wine32:i386)
  # npm, for the signed-metadata interop test's tuf-js: Debian's own npm
  # package only where the nodejs package does not bring npm itself.
  command -v npm >/dev/null || installed npm || missing+=(npm)
fi

if (( ${#missing[@]} > 0 || need_i386 )); then
  echo "setup: installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
