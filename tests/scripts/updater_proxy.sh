#!/usr/bin/env bash
# Quiet updates from the package server through a real proxy (tinyproxy on
# 127.0.0.1), as an administrator sets one up:
#   1. http_proxy in the environment: the exchanges go through the proxy,
#      and the log says so;
#   2. a proxy that wants Basic authentication, given by --proxy with its
#      credentials: the update passes, and the log masks the password;
#   3. no_proxy naming the server, and --proxy none: the proxy (here one
#      that cannot be reached) is left out;
#   4. a proxy that cannot be reached fails the update with that reason, and
#      nothing goes around it.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
tinyproxy=/usr/bin/tinyproxy
require_built "$pkatool" "$pkgserver" "$build/DemoApp" "$build/rename"
require_tools python3 "$tinyproxy"
source "$(dirname "$0")/lib/pkgserver.bash"
source "$(dirname "$0")/lib/tinyproxy.bash"
unset http_proxy https_proxy HTTPS_PROXY no_proxy NO_PROXY

make_demo_product "$work/v1" 1 || fail "version 1 was not built"
make_demo_product "$work/v2" 2 || fail "version 2 was not built"
ok=0 failed=1

start_standalone --repo "$work/v2/repo"
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
write_demo_update_list "$work/update.pkl" "$url"

# installed NAME: a home with version 1 installed; sets $home.
installed() {
  home=$(hermetic "$1")
  quiet "$home" --quiet --no-start "$work/v1/demo.desc"
  expect_status $ok "install of version 1 ($1)"
}
updated() {  # LOG WHAT
  grep -q " fetched $url#$demo_code item /Orva Demo/readme.txt: " "$1" || fail "$2: no fetch: $(cat "$1")"
  grep -qx 'version=33554432' "$(sandbox_of "$home")/inet_registry" || fail "$2: version 2 not recorded"
}

# 1. The environment's proxy.
start_tinyproxy open
open_port=$proxy_port
installed environment
http_proxy=http://127.0.0.1:$open_port quiet "$home" --quiet --no-start --log "$work/env.log" "$work/update.pkl"
expect_status $ok "update through the environment's proxy: $(cat "$work/env.log")"
updated "$work/env.log" "environment"
grep -q " $url goes through the proxy http://127.0.0.1:$open_port$" "$work/env.log" ||
  fail "the log does not name the proxy: $(cat "$work/env.log")"
grep -q "package.pl" "$work/open.proxy.log" || fail "the proxy saw no request: $(cat "$work/open.proxy.log")"

# 2. A proxy with Basic authentication, named on the command line.
start_tinyproxy auth "BasicAuth friend s3cret"
auth_port=$proxy_port
installed authentication
quiet "$home" --quiet --no-start --proxy "http://friend:s3cret@127.0.0.1:$auth_port" --log "$work/auth.log" \
  "$work/update.pkl"
expect_status $ok "update through a proxy with authentication: $(cat "$work/auth.log")"
updated "$work/auth.log" "authentication"
grep -q " proxy=http://friend:\*\*\*@127.0.0.1:$auth_port " "$work/auth.log" ||
  fail "the options line does not name the proxy: $(cat "$work/auth.log")"
! grep -q s3cret "$work/auth.log" || fail "the log holds the proxy's password"
# Without the credentials the proxy refuses (an unattended run asks nobody):
# tinyproxy answers 407 as soon as it has the header and closes on the
# unread body, so the answer may be lost to the connection's reset; either
# way the update fails and nothing goes around the proxy.
installed refused
quiet "$home" --quiet --no-start --proxy "http://127.0.0.1:$auth_port" --log "$work/noauth.log" "$work/update.pkl"
expect_status $failed "update through a proxy without its credentials"
! grep -q " fetched " "$work/noauth.log" || fail "fetched without the proxy: $(cat "$work/noauth.log")"
grep -qx 'version=16777216' "$(sandbox_of "$home")/inet_registry" || fail "version 1 no longer recorded"

# 3. Left out: no_proxy names the server, or --proxy none.
dead=http://127.0.0.1:$(free_port)
installed bypass
http_proxy=$dead no_proxy=127.0.0.1 quiet "$home" --quiet --no-start --log "$work/bypass.log" "$work/update.pkl"
expect_status $ok "update with no_proxy naming the server: $(cat "$work/bypass.log")"
updated "$work/bypass.log" "no_proxy"
installed none
http_proxy=$dead quiet "$home" --quiet --no-start --proxy none --log "$work/none.log" "$work/update.pkl"
expect_status $ok "update with --proxy none: $(cat "$work/none.log")"
updated "$work/none.log" "--proxy none"

# 4. A proxy that cannot be reached.
installed unreachable
http_proxy=$dead quiet "$home" --quiet --no-start --log "$work/dead.log" "$work/update.pkl"
expect_status $failed "update through a proxy that cannot be reached"
grep -q "failed to connect to the proxy ${dead#http://} (" "$work/dead.log" ||
  fail "the log does not say the proxy failed: $(cat "$work/dead.log")"
grep -qx 'version=16777216' "$(sandbox_of "$home")/inet_registry" || fail "version 1 no longer recorded"
echo "ok"
