#!/usr/bin/env bash
# The Windows installer through the proxy the user's Internet settings name,
# under Wine: tinyproxy on 127.0.0.1 is written into the prefix the way the
# settings dialog writes a manual proxy (the binary
# Connections\DefaultConnectionSettings value, which Wine's WinHTTP reads),
# and a quiet update from the package server goes through it. A bypass
# entry for the server's address, and /proxy none, leave it out.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
need_windows_demo pkgserver
tinyproxy=/usr/bin/tinyproxy
require_tools python3 "$tinyproxy"

headless_prefix
make_windows_demo "$work/v1" 1
make_windows_demo "$work/v2" 2
boot_prefix
quiet_run "$work/install.log" /no-start "$(winpath "$work/v1/demo.desc")"
[[ $status -eq 0 ]] || fail "install of version 1: status $status: $(cat "$work/install.log"*)"

proxy_port=$(free_port)
printf 'Port %s\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nLogLevel Info\n' "$proxy_port" >"$work/tinyproxy.conf"
"$tinyproxy" -d -c "$work/tinyproxy.conf" >"$work/tinyproxy.log" 2>&1 &
pids+=($!)
for _ in $(seq 3000); do
  (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "tinyproxy ended: $(cat "$work/tinyproxy.log")"
  sleep 0.1
done

start_standalone --repo "$work/v2/repo"
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
write_demo_update_list "$work/update.pkl" "$url"

# set_manual_proxy SERVER BYPASS: the settings a manual proxy leaves (flags 1
# direct + 2 manual; version 0x46, a change counter, the counted server,
# bypass and script texts, then zeros).
set_manual_proxy() {
  local blob
  blob=$(python3 - "$1" "$2" <<'PY'
import struct, sys
def counted(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data
blob = struct.pack("<III", 0x46, 1, 3) + counted(sys.argv[1]) + counted(sys.argv[2]) + counted("") + bytes(32)
print(blob.hex())
PY
)
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v DefaultConnectionSettings /t REG_BINARY /d "$blob" /f >/dev/null 2>&1 || fail "the proxy was not set"
  wineserver -w
}

# 1. Through the system's proxy.
set_manual_proxy "127.0.0.1:$proxy_port" ""
quiet_run "$work/update.log" /no-start "$(winpath "$work/update.pkl")"
[[ $status -eq 0 ]] || fail "update through the system's proxy: status $status: $(cat "$work/update.log"*)"
grep -q " $url goes through the proxy http://127.0.0.1:$proxy_port$" "$work/update.log" ||
  fail "the log does not name the proxy: $(cat "$work/update.log")"
grep -q "package.pl" "$work/tinyproxy.log" || fail "the proxy saw no request: $(cat "$work/tinyproxy.log")"
grep -q " fetched $url#$demo_code item /Orva Demo/readme.txt: " "$work/update.log" ||
  fail "no fetch in the log: $(cat "$work/update.log")"

# 2. The bypass list names the server, and /proxy none: the proxy is left out.
set_manual_proxy "127.0.0.1:$proxy_port" "127.0.0.1"
quiet_run "$work/bypass.log" /no-start "$(winpath "$work/update.pkl")"
[[ $status -eq 0 ]] || fail "update with the server in the bypass list: status $status: $(cat "$work/bypass.log"*)"
! grep -q "goes through the proxy" "$work/bypass.log" || fail "the bypass list was not obeyed: $(cat "$work/bypass.log")"
set_manual_proxy "127.0.0.1:$proxy_port" ""
quiet_run "$work/none.log" /no-start /proxy none "$(winpath "$work/update.pkl")"
[[ $status -eq 0 ]] || fail "update with /proxy none: status $status: $(cat "$work/none.log"*)"
! grep -q "goes through the proxy" "$work/none.log" || fail "/proxy none was not obeyed: $(cat "$work/none.log")"
echo "ok"
