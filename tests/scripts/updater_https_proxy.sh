#!/usr/bin/env bash
# Installs and updates over https through a real proxy: the package server
# behind lighttpd speaking only TLS (a certificate from the test authority
# of lib/make_test_pki.sh, trusted through "[network] ca_file="), reached
# only through tinyproxy on 127.0.0.1, which opens a tunnel (CONNECT) for
# each exchange:
#   1. the proxy from https_proxy in the environment: version 1 installed
#      from a description whose listsrc is https, then updated to version 2;
#   2. the same with --proxy, over an https_proxy that cannot be reached;
#   3. a proxy that wants Basic authentication, its credentials in the
#      proxy URL (on the command line, then in https_proxy): both pass, and
#      the log masks the password;
#   4. a proxy that refuses tunnels: the update fails, and nothing reaches
#      the server around it.
# No proxy ever sees a request in the clear: each one's log holds tunnels
# only.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
lighttpd=/usr/sbin/lighttpd
require_built "$pkatool" "$pkgserver" "$build/DemoApp" "$build/rename"
require_tools curl openssl python3 "$lighttpd" /usr/bin/tinyproxy
[[ -r /usr/lib/lighttpd/mod_openssl.so ]] || fail "lighttpd's mod_openssl is missing: scripts/setup.sh installs it"
source "$(dirname "$0")/lib/pkgserver.bash"
source "$(dirname "$0")/lib/tinyproxy.bash"
unset http_proxy https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

mkdir -p "$work/pki"
bash "$root/tests/scripts/lib/make_test_pki.sh" "$work/pki" >"$work/pki.log" 2>&1 ||
  fail "no test certificates: $(cat "$work/pki.log")"
make_demo_product "$work/v1" 1 || fail "version 1 was not built"
make_demo_product "$work/v2" 2 || fail "version 2 was not built"
ok=0 failed=1

# The server offers version 1 first; the link is turned to version 2 for
# the updates (the package server reads its repository with each request).
ln -sfn "$work/v1/repo" "$work/repo"
start_lighttpd_cgi "$work/repo" "$work/pki/good"
url="https://127.0.0.1:$lport/tollan/cgi-bin/package.pl"
printf '<product code="%s" name="%s" version="1.0" listsrc="%s">\r\n</product>\r\n' \
  "$demo_code" "$demo_name" "$url" >"$work/install.desc"
write_demo_update_list "$work/update.pkl" "$url"

start_tinyproxy open
open_port=$proxy_port
start_tinyproxy auth "BasicAuth friend s3cret"
auth_port=$proxy_port
start_tinyproxy refusing "ConnectPort 1"
refusing_port=$proxy_port
dead=http://127.0.0.1:$(free_port)

# trusting NAME: a fresh home whose preferences trust the test authority.
trusting() {
  local home
  home=$(hermetic "$1")
  mkdir -p "$home/.config"
  printf '[network]\nca_file=%s\n' "$work/pki/ca.pem" >"$home/.config/Varnholt Internet Installer.ini"
  echo "$home"
}
# through LOG PROXY WHAT: the run's log says its transfers went through PROXY
# (as the log shows it) and fetched the readme over https.
through() {
  grep -q " $url goes through the proxy $2$" "$1" || fail "$3: the log names no proxy $2: $(cat "$1")"
  grep -q " fetched $url#$demo_code item /$demo_name/readme.txt: [0-9]* bytes in [0-9]* ms$" "$1" ||
    fail "$3: no fetch over https in the log: $(cat "$1")"
}
# tunnels PROXY_NAME WHAT: the proxy opened tunnels to the server and never
# carried a request in the clear.
tunnels() {
  local log=$work/$1.proxy.log
  grep -q "CONNECT 127.0.0.1:$lport " "$log" || fail "$2: the proxy opened no tunnel: $(cat "$log")"
  ! grep -Eq "(GET|POST|HEAD) http" "$log" || fail "$2: a request went through the proxy in the clear: $(cat "$log")"
}
version_is() {  # HOME VERSION_WORD WHAT
  grep -qx "version=$2" "$(sandbox_of "$1")/inet_registry" ||
    fail "$3: version $2 not recorded: $(cat "$(sandbox_of "$1")/inet_registry" 2>/dev/null)"
}
v1=16777216 v2=33554432

# ---- Installs of version 1, each through its proxy ----
env_home=$(trusting environment)
https_proxy=http://127.0.0.1:$open_port quiet "$env_home" --quiet --no-start --log "$work/env-install.log" \
  "$work/install.desc"
expect_status $ok "install through https_proxy: $(cat "$work/env-install.log")"
through "$work/env-install.log" "http://127.0.0.1:$open_port" "install through https_proxy"
version_is "$env_home" $v1 "install through https_proxy"
tunnels open "install through https_proxy"

option_home=$(trusting option)
https_proxy=$dead quiet "$option_home" --quiet --no-start --proxy "http://127.0.0.1:$open_port" \
  --log "$work/option-install.log" "$work/install.desc"
expect_status $ok "install through --proxy: $(cat "$work/option-install.log")"
through "$work/option-install.log" "http://127.0.0.1:$open_port" "install through --proxy"
version_is "$option_home" $v1 "install through --proxy"

auth_home=$(trusting authentication)
quiet "$auth_home" --quiet --no-start --proxy "http://friend:s3cret@127.0.0.1:$auth_port" \
  --log "$work/auth-install.log" "$work/install.desc"
expect_status $ok "install through a proxy with authentication: $(cat "$work/auth-install.log")"
through "$work/auth-install.log" "http://friend:\*\*\*@127.0.0.1:$auth_port" "install through an authenticating proxy"
version_is "$auth_home" $v1 "install through an authenticating proxy"
tunnels auth "install through an authenticating proxy"

refused_home=$(trusting refused)
quiet "$refused_home" --quiet --no-start "$work/v1/demo.desc"
expect_status $ok "install of version 1 from the description beside its archives"

# ---- Updates to version 2 ----
ln -sfn "$work/v2/repo" "$work/repo"
check_updated() {  # HOME LOG PROXY WHAT
  expect_status $ok "$4: $(cat "$2")"
  through "$2" "$3" "$4"
  version_is "$1" $v2 "$4"
  cmp -s "$(programs_of "$1")/readme.txt" "$demo_root/demo/product/version2/main/$demo_name/readme.txt" ||
    fail "$4: the readme was not updated"
}
https_proxy=http://127.0.0.1:$open_port quiet "$env_home" --quiet --no-start --log "$work/env-update.log" \
  "$work/update.pkl"
check_updated "$env_home" "$work/env-update.log" "http://127.0.0.1:$open_port" "update through https_proxy"

https_proxy=$dead quiet "$option_home" --quiet --no-start --proxy "http://127.0.0.1:$open_port" \
  --log "$work/option-update.log" "$work/update.pkl"
check_updated "$option_home" "$work/option-update.log" "http://127.0.0.1:$open_port" "update through --proxy"
tunnels open "updates through the open proxy"

https_proxy=http://friend:s3cret@127.0.0.1:$auth_port quiet "$auth_home" --quiet --no-start \
  --log "$work/auth-update.log" "$work/update.pkl"
check_updated "$auth_home" "$work/auth-update.log" "http://friend:\*\*\*@127.0.0.1:$auth_port" \
  "update through an authenticating proxy named by https_proxy"
tunnels auth "updates through the authenticating proxy"
! grep -q s3cret "$work/auth-install.log" "$work/auth-update.log" || fail "a log holds the proxy's password"

# ---- A proxy that refuses the tunnel: nothing goes around it ----
server_requests=$(wc -l <"$work/cgi.log" 2>/dev/null || echo 0)
quiet "$refused_home" --quiet --no-start --proxy "http://127.0.0.1:$refusing_port" \
  --log "$work/refused.log" "$work/update.pkl"
expect_status $failed "update through a proxy that refuses tunnels"
! grep -q " fetched " "$work/refused.log" || fail "fetched around the refusing proxy: $(cat "$work/refused.log")"
grep -q "the proxy 127.0.0.1:$refusing_port refused the connection to 127.0.0.1:$lport: 403 " "$work/refused.log" ||
  fail "the log does not say the proxy refused the tunnel: $(cat "$work/refused.log")"
grep -q "CONNECT 127.0.0.1:$lport " "$work/refusing.proxy.log" ||
  fail "the refusing proxy was not asked for a tunnel: $(cat "$work/refusing.proxy.log")"
! grep -Eq "(GET|POST|HEAD) http" "$work/refusing.proxy.log" ||
  fail "a request went to the refusing proxy in the clear: $(cat "$work/refusing.proxy.log")"
[[ $(wc -l <"$work/cgi.log" 2>/dev/null || echo 0) -eq $server_requests ]] ||
  fail "the server was reached around the proxy: $(cat "$work/cgi.log")"
version_is "$refused_home" $v1 "update through a proxy that refuses tunnels"
echo "ok"
