#!/usr/bin/env bash
# The Windows installer over https under Wine (Schannel on the host's
# GnuTLS): a quiet update from the package server behind lighttpd with a
# certificate from a test authority (lib/make_test_pki.sh), in a fresh
# prefix with no display.
#   1. The authority is not in the prefix's root store: the update fails
#      with "not issued by a trusted authority" and changes nothing.
#   2. With the authority in the machine's root store (where an
#      administrator puts a company authority) the update comes over https.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver
lighttpd=/usr/sbin/lighttpd
require_tools curl openssl python3 "$lighttpd"
[[ -r /usr/lib/lighttpd/mod_openssl.so ]] || fail "lighttpd's mod_openssl is missing: scripts/setup.sh installs it"

mkdir -p "$work/pki"
bash "$root/tests/scripts/lib/make_test_pki.sh" "$work/pki" >"$work/pki.log" 2>&1 ||
  fail "no test certificates: $(cat "$work/pki.log")"
headless_prefix
make_windows_demo "$work/v1" 1
make_windows_demo "$work/v2" 2
boot_prefix

quiet_run "$work/install.log" /no-start "$(winpath "$work/v1/demo.desc")"
[[ $status -eq 0 ]] || fail "install of version 1: status $status: $(cat "$work/install.log"*)"
programs=$(wine cmd /c echo %ProgramFiles% 2>/dev/null | tr -d '\r')
app=$(unix_path "$programs\\Orva Demo")

start_lighttpd_cgi "$work/v2/repo" "$work/pki/good"
url="https://127.0.0.1:$lport/tollan/cgi-bin/package.pl"
write_demo_update_list "$work/update.pkl" "$url"

# 1. Not trusted.
quiet_run "$work/untrusted.log" /no-start "$(winpath "$work/update.pkl")"
[[ $status -ne 0 ]] || fail "an update from an untrusted server succeeded"
grep -q "the certificate of 127.0.0.1 is not issued by a trusted authority" "$work/untrusted.log" ||
  fail "the log does not say why: $(cat "$work/untrusted.log"*)"
cmp -s <(tr -d '\r' <"$app/readme.txt") "$root/demo/product/main/Orva Demo/readme.txt" ||
  fail "the readme changed"

# 2. The authority in the machine's root store, as the registry keeps it: a
# key named by the certificate's SHA-1 whose Blob holds the certificate as
# its one property (CERT_CERT_PROP_ID 32: id, 1, length, DER).
openssl x509 -in "$work/pki/ca.pem" -outform DER -out "$work/ca.der"
read -r thumb blob < <(python3 - "$work/ca.der" <<'PY'
import hashlib, struct, sys
der = open(sys.argv[1], "rb").read()
print(hashlib.sha1(der).hexdigest().upper(), (struct.pack("<III", 32, 1, len(der)) + der).hex())
PY
)
for view in 32 64; do
  wine reg add "HKLM\\Software\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\$thumb" /v Blob \
    /t REG_BINARY /d "$blob" /f /reg:$view >/dev/null 2>&1 || fail "the authority did not go into the root store"
done
wineserver -w
quiet_run "$work/update.log" /no-start "$(winpath "$work/update.pkl")"
[[ $status -eq 0 ]] || fail "update over https: status $status: $(cat "$work/update.log"* "$work/lighttpd-error.log" "$work/cgi.log" 2>/dev/null)"
grep -q " fetched $url#$demo_code item /Orva Demo/readme.txt: " "$work/update.log" ||
  fail "no fetch over https in the log: $(cat "$work/update.log")"
cmp -s <(tr -d '\r' <"$app/readme.txt") "$root/demo/product/version2/main/Orva Demo/readme.txt" ||
  fail "the readme was not updated"
echo "ok"
