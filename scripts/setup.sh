#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent and quiet: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build python3 pkg-config
  zlib1g-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  clang libclang-rt-14-dev llvm
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32 wine64 fonts-wine
  xvfb xdotool imagemagick x11-utils liblnk-utils
  lighttpd apache2-utils curl time procps
  libmicrohttpd-dev libssl-dev openssl
  chromium
)

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# wine32 is an i386 package.
status=$(dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null || true)
[[ "$status" == "install ok installed" ]] || missing+=(wine32:i386)

if (( ${#missing[@]} > 0 || need_i386 )); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
