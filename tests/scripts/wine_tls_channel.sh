#!/usr/bin/env bash
# The Windows TLS channel (Schannel under Wine, which runs on the host's
# GnuTLS) against real TLS servers: lighttpd with mod_openssl on 127.0.0.1,
# one port per certificate (tests/scripts/lib/make_test_pki.sh makes them),
# and the unit test TlsChannelWin32Test of build/win32/orva_tests.exe, which
# puts the test authority into the fresh prefix's root store and checks the
# good server, a wrong name, an expired and a not yet valid certificate, an
# unknown authority and a server that speaks nothing newer than TLS 1.1.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
require_tools wine wineserver openssl lighttpd
require_built "$win/orva_tests.exe"
[[ -f /usr/lib/lighttpd/mod_openssl.so ]] ||
  fail "lighttpd's mod_openssl is not installed (scripts/setup.sh installs lighttpd-mod-openssl)"

pki=$work/pki
mkdir -p "$pki" "$work/www"
bash "$root/tests/scripts/lib/make_test_pki.sh" "$pki" >"$work/pki.log" 2>&1 ||
  fail "the test certificates were not made: $(cat "$work/pki.log")"
printf 'hello over tls\n' >"$work/www/plain.txt"

# free_port: a port nothing listens on now.
# The servers in the order the test reads them: certificate, protocols.
servers=("good new" "wrong_name new" "expired new" "not_yet_valid new" "untrusted new" "good old")
ports=()
{
  echo "server.document-root = \"$work/www\""
  echo "server.errorlog = \"$work/error.log\""
  echo 'server.modules = ( "mod_openssl" )'
  echo 'mimetype.assign = ( ".txt" => "text/plain" )'
  echo 'server.bind = "127.0.0.1"'
  for server in "${servers[@]}"; do
    read -r name protocols <<<"$server"
    port=$(free_port)
    ports+=("$port")
    (( ${#ports[@]} > 1 )) || echo "server.port = $port"
    echo "\$SERVER[\"socket\"] == \"127.0.0.1:$port\" {"
    echo '  ssl.engine = "enable"'
    echo "  ssl.pemfile = \"$pki/$name.pem\""
    echo "  ssl.privkey = \"$pki/$name.key\""
    if [[ $protocols == old ]]; then
      echo '  ssl.openssl.ssl-conf-cmd = ( "MinProtocol" => "TLSv1", "MaxProtocol" => "TLSv1.1", "CipherString" => "DEFAULT:@SECLEVEL=0" )'
    else
      echo '  ssl.openssl.ssl-conf-cmd = ( "MinProtocol" => "TLSv1.2" )'
    fi
    echo '}'
  done
} >"$work/lighttpd.conf"
lighttpd -D -f "$work/lighttpd.conf" 2>"$work/lighttpd.log" &
pids+=($!)
for port in "${ports[@]}"; do
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue 2
    sleep 0.025
  done
  fail "lighttpd did not listen on $port: $(cat "$work/lighttpd.log" "$work/error.log" 2>/dev/null)"
done

unset DISPLAY
wine_prefix "$scratch/prefix"
log=$work/tests.log
status=0
ORVA_TLS_TEST_PORTS=$(IFS=,; echo "${ports[*]}") ORVA_TLS_TEST_CA=$(winpath "$pki/ca.der") \
  wine "$win/orva_tests.exe" --gtest_color=no --gtest_filter='TlsChannelWin32Test.*' >"$log" 2>&1 || status=$?
grep -q '^\[  PASSED  \] 2 tests' "$log" && (( status == 0 )) ||
  fail "the Windows TLS channel test failed (status $status): $(cat "$log")"
grep -q 'SKIPPED' "$log" && fail "the Windows TLS channel test was skipped: $(cat "$log")"
echo "$script_name: ok"
