#!/usr/bin/env bash
# Authenticode signatures made by pkatool release --codesign, checked with
# osslsigncode as a Windows publisher's tools would:
#   1. a release signs the --updater program and every .exe and .dll of the
#      product's files before packing them: each program taken back out of
#      the archive (pkatool extract), the offline one and the internet one
#      verify, other files are left as they were, and the publisher's folder
#      is not changed (bytes and dates);
#   2. one byte changed in a signed program is refused by the verifier;
#   3. the same folders released again give the same archives (the signing
#      time is the program's date), so the release is accepted as unchanged;
#   4. a release without --codesign packs the programs unsigned; one whose
#      osslsigncode cannot be run fails before anything names the release;
#      the private key never shows in what pkatool prints.
# The programs are the Windows build's (ORVA_WIN32_BUILD, default
# build/win32): rename.exe, or Updater.exe. Uses pkatool of $ORVA_BUILD
# (default build/asan); builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
require_tools openssl osslsigncode sha256sum
pkatool=$build/pkatool
require_built "$pkatool"
win=${ORVA_WIN32_BUILD:-$root/build/win32}
pe=
for candidate in "$win/rename.exe" "$win/Updater.exe"; do
  [[ -f $candidate ]] && { pe=$candidate; break; }
done
[[ -n $pe ]] || fail "no Windows program in $win: build it first (bash scripts/build.sh win32) or set ORVA_WIN32_BUILD"

# A self-signed code-signing certificate, as a publisher tests with.
keys=$work/keys
mkdir -p "$keys"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/code key.pem" -out "$keys/code cert.pem" \
  -days 30 -subj "/CN=Orva Test Publisher" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" 2>/dev/null || fail "openssl could not make the certificate"
"$pkatool" keygen "$keys/publisher" >/dev/null || fail "keygen"

# The publisher's folder: its path holds a blank and a ";", which must reach
# osslsigncode as part of one argument.
src="$work/pub lisher;src"
mkdir -p "$src/App/lib"
cp "$pe" "$src/App/Tool.exe"
cp "$pe" "$src/App/lib/helper.DLL"
printf 'not a program\n' >"$src/App/readme.txt"
cp "$pe" "$src/Updater.exe"
printf 'code: signed\nname: Signed Demo\nversion: 1.0\nfileset: signed App\n' >"$src/product.txt"
find "$src" -exec touch -h -d @1704110400 {} +
state() { (cd "$src" && find . -printf '%p %T@ %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(state)

verify_signed() {  # verify_signed FILE: osslsigncode accepts its signature
  osslsigncode verify -CAfile "$keys/code cert.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    fail "osslsigncode does not accept $1: $(tail -3 "$work/verify.log")"
}
verify_refused() {  # verify_refused FILE WHY
  if osslsigncode verify -CAfile "$keys/code cert.pem" -in "$1" >/dev/null 2>&1; then
    fail "osslsigncode accepts $1 ($2)"
  fi
}

release() {  # release OUT [OPTION...]
  local out=$1
  shift
  "$pkatool" release "$src/product.txt" --out "$out" --key "$keys/publisher.key" \
    --server http://127.0.0.1:1/pkg --updater "$src/Updater.exe" --sequence 5 "$@"
}
codesign=(--codesign "$keys/code cert.pem" --codesign-key "$keys/code key.pem")

# ---- 1. A signed release. ----
out=$work/rel
release "$out" "${codesign[@]}" >"$work/release.out" 2>"$work/release.err" ||
  fail "release with --codesign: $(cat "$work/release.err")"
[[ "$(state)" == "$before" ]] || fail "the release changed the publisher's folder"
"$pkatool" extract "$out/archives/signed-1.0.pka" "$work/unpacked" >/dev/null || fail "extract"
for program in "$work/unpacked/App/Tool.exe" "$work/unpacked/App/lib/helper.DLL" \
  "$out/offline/Updater.exe" "$out/internet/Updater.exe"; do
  verify_signed "$program"
done
cmp -s "$work/unpacked/App/readme.txt" "$src/App/readme.txt" || fail "a file that is no program was changed"
cmp -s "$out/offline/signed.pka" "$out/archives/signed-1.0.pka" || fail "the offline archive differs"
[[ $(stat -c %Y "$work/unpacked/App/Tool.exe") == 1704110400 ]] || fail "the signed program lost its date"
"$pkatool" verify --pub "$keys/publisher.pub" "$out/archives/signed-1.0.pka" >/dev/null ||
  fail "the archive's signed manifest does not cover the signed program"
[[ -z $(find "$out" -name '*.codesign*') ]] || fail "the signed copies were left in the release folder"

# ---- 2. One byte changed after signing. ----
cp "$work/unpacked/App/Tool.exe" "$work/tampered.exe"
printf 'X' | dd of="$work/tampered.exe" bs=1 seek=1100 conv=notrunc 2>/dev/null
verify_refused "$work/tampered.exe" "one byte changed after signing"

# ---- 3. Released again: the same signed bytes. ----
release "$out" "${codesign[@]}" >/dev/null 2>"$work/again.err" ||
  fail "the same folders released again: $(cat "$work/again.err")"

# ---- 4. Without --codesign; without osslsigncode; the key never printed. ----
release "$work/plain" >/dev/null 2>&1 || fail "release without --codesign"
"$pkatool" extract "$work/plain/archives/signed-1.0.pka" "$work/plain-unpacked" >/dev/null || fail "extract"
cmp -s "$work/plain-unpacked/App/Tool.exe" "$pe" || fail "a release without --codesign changed a program"
verify_refused "$work/plain-unpacked/App/Tool.exe" "released without --codesign"
if PATH=/nonexistent release "$work/nosigner" "${codesign[@]}" >"$work/nosigner.out" 2>"$work/nosigner.err"; then
  fail "a release whose osslsigncode cannot run succeeded"
fi
grep -q osslsigncode "$work/nosigner.err" || fail "no word of osslsigncode: $(cat "$work/nosigner.err")"
[[ ! -e $work/nosigner/products/signed.txt ]] || fail "a release that could not sign was published"
key_line=$(sed -n 2p "$keys/code key.pem")
if cat "$work"/*.out "$work"/*.err | grep -qF -e "$key_line" -e "PRIVATE KEY"; then
  fail "pkatool printed the private key"
fi
echo "$script_name: passed"
