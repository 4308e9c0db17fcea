# A real HTTP proxy for the scripts that go through one: tinyproxy on a free
# port of 127.0.0.1. The caller defines $work, the array pids (stopped at
# exit) and fail().
source "$(dirname "${BASH_SOURCE[0]}")/ports.bash"

# start_tinyproxy NAME [CONFIG LINES]: tinyproxy on a free port of 127.0.0.1,
# its log in $work/NAME.proxy.log; sets $proxy_port once it accepts
# connections. Without a ConnectPort line it opens tunnels (CONNECT) to any
# port.
start_tinyproxy() {
  local name=$1
  shift
  proxy_port=$(free_port)
  printf 'Port %s\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nLogLevel Info\n' "$proxy_port" >"$work/$name.conf"
  local line
  for line in "$@"; do printf '%s\n' "$line" >>"$work/$name.conf"; done
  /usr/bin/tinyproxy -d -c "$work/$name.conf" >"$work/$name.proxy.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
    (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "tinyproxy did not start: $(cat "$work/$name.proxy.log")"
}
