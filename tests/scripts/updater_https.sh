#!/usr/bin/env bash
# The installer over https: a quiet update from the package server behind
# lighttpd with a certificate from a test authority (made by
# lib/make_test_pki.sh).
#   1. Without the authority in the preferences the server is not trusted:
#      the update fails with that message and nothing is sent in the clear.
#   2. With "[network] ca_file=" naming it, the list and the files come over
#      https and the product is updated.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
lighttpd=/usr/sbin/lighttpd
require_built "$pkatool" "$pkgserver" "$build/DemoApp" "$build/rename"
require_tools curl openssl python3 "$lighttpd"
[[ -r /usr/lib/lighttpd/mod_openssl.so ]] || fail "lighttpd's mod_openssl is missing: scripts/setup.sh installs it"
source "$(dirname "$0")/lib/pkgserver.bash"

mkdir -p "$work/pki"
bash "$root/tests/scripts/lib/make_test_pki.sh" "$work/pki" >"$work/pki.log" 2>&1 ||
  fail "no test certificates: $(cat "$work/pki.log")"
make_demo_product "$work/v1" 1 || fail "version 1 was not built"
make_demo_product "$work/v2" 2 || fail "version 2 was not built"
ok=0 failed=1

home=$(hermetic https)
quiet "$home" --quiet --no-start "$work/v1/demo.desc"
expect_status $ok "install of version 1"
app=$(programs_of "$home")

start_lighttpd_cgi "$work/v2/repo" "$work/pki/good"
url="https://127.0.0.1:$lport/tollan/cgi-bin/package.pl"
write_demo_update_list "$work/update.pkl" "$url"
preferences="$home/.config/Varnholt Internet Installer.ini"
mkdir -p "$home/.config"

# 1. Only the system's roots: refused, with the reason.
quiet "$home" --quiet --no-start --log "$work/untrusted.log" "$work/update.pkl"
expect_status $failed "update from an untrusted server"
grep -q "the certificate of 127.0.0.1 is not issued by a trusted authority" "$work/untrusted.log" ||
  fail "the log does not say why: $(cat "$work/untrusted.log")"
grep -qx 'version=16777216' "$(sandbox_of "$home")/inet_registry" || fail "version 1 no longer recorded"
[[ ! -s $work/cgi.log ]] || fail "the package server ran: $(cat "$work/cgi.log")"

# 2. The test authority trusted: the update comes over https.
printf '[network]\nca_file=%s\n' "$work/pki/ca.pem" >"$preferences"
quiet "$home" --quiet --no-start --log "$work/update.log" "$work/update.pkl"
expect_status $ok "update over https: $(cat "$work/update.log" "$work/cgi.log" 2>/dev/null)"
grep -q " fetched $url#$demo_code item /Orva Demo/readme.txt: [0-9]* bytes in [0-9]* ms$" \
  "$work/update.log" || fail "no fetch in the log: $(cat "$work/update.log")"
cmp -s "$app/readme.txt" "$demo_root/demo/product/version2/main/$demo_name/readme.txt" ||
  fail "the readme was not updated"
grep -qx 'version=33554432' "$(sandbox_of "$home")/inet_registry" || fail "version 2 not recorded"
echo "ok"
