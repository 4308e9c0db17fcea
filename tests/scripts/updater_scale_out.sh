#!/usr/bin/env bash
# Several package servers sharing one repository folder behind nginx as the
# load balancer, on loopback, run as the test user with their configuration
# in the scratch folder:
#   1. an install through nginx succeeds, and both backends served some of
#      its requests (each backend's own log);
#   2. one backend is killed (SIGKILL) while an install runs through nginx:
#      the install still completes, the other backend serving the rest
#      (nginx passes a request that failed on one backend to the next:
#      proxy_next_upstream).
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
pkgserver=$build/pkgserver
require_tools nginx python3 curl
require_built "$pkatool" "$pkgserver"
source "$root/tests/scripts/lib/pkgserver.bash"
source "$root/tests/scripts/lib/nginx.bash"
ok=0

nginx_port=$(free_port)
url=http://127.0.0.1:$nginx_port/tollan/cgi-bin/package.pl

# ---- The product: enough files that their items spread over both ----
mkdir -p "$work/src/App"
for i in $(seq 120); do head -c $((i * 997 + 100)) /dev/urandom >"$work/src/App/f$i.bin"; done
printf 'code: wide\nname: Wide\nversion: 1.0\npublisher: Acme Ltd\nfileset: wide App\n' \
  >"$work/src/product.txt"
"$pkatool" keygen "$work/acme" >/dev/null || fail "keygen"
"$pkatool" release "$work/src/product.txt" --out "$work/repo" --key "$work/acme.key" \
  --server "$url" >/dev/null || fail "release"

# ---- Two backends on the one repository folder ----
# Each holds its replies a little, so that the second install is still
# fetching when a backend is killed.
backend_ports=() backend_pids=()
for n in 1 2; do
  start_standalone --repo "$work/repo" --delay-ms 150
  backend_ports+=("$port")
  backend_pids+=("$standalone_pid")
  # start_standalone writes its log under one name: each backend's goes on
  # under its own (the server keeps writing to the file it opened).
  mv "$work/standalone.log" "$work/backend$n.log"
done
# served N: the requests backend N logged so far.
served() { grep -c ' -> ' "$work/backend$1.log" || true; }

mkdir -p "$work/nginx"
# A backend
# names the URL a request reached it by in the lists it sends, so it must
# see the Host the installer asked for. The package exchange only reads, so
# a request that failed on one backend (refused, reset, a 502/503) may be
# passed to the next even though it is a POST.
cat >"$work/nginx/nginx.conf" <<CONF
$(nginx_config_head "$work/nginx" 1 256 "$work/nginx/access.log")
  upstream packages {
    server 127.0.0.1:${backend_ports[0]} max_fails=1 fail_timeout=60s;
    server 127.0.0.1:${backend_ports[1]} max_fails=1 fail_timeout=60s;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    location /tollan/ {
      proxy_pass http://packages;
      proxy_http_version 1.0;
      proxy_buffering off;
      proxy_set_header Host \$http_host;
      proxy_next_upstream error timeout http_502 http_503 non_idempotent;
    }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr" &
pids+=($!)
deadline=$((SECONDS + 300))
# Any answer at all (a GET of the exchange is refused) says nginx listens.
until curl -s -o /dev/null "$url"; do
  ((SECONDS < deadline)) || fail "no nginx on port $nginx_port: $(cat "$work/nginx/stderr")"
  sleep 0.1
done

# ---- 1. An install through nginx, served by both ----
home=$(hermetic both)
before1=$(served 1) before2=$(served 2)
quiet "$home" --quiet --no-start --location "$home/apps" --log "$work/both.log" \
  "$work/repo/internet/wide.desc"
expect_status $ok "install through nginx"
diff -r "$work/src/App" "$home/apps/App" >/dev/null || fail "the install is not whole"
(( $(served 1) > before1 && $(served 2) > before2 )) ||
  fail "not both backends served the install: $(served 1) and $(served 2) requests"

# ---- 2. One backend killed while an install runs ----
home=$(hermetic killed)
use_home "$home"
"${home_env[@]}" "$updater" --quiet --no-start --location "$home/apps" --log "$work/killed.log" \
  "$work/repo/internet/wide.desc" </dev/null >"$work/out" 2>&1 &
install_pid=$!
pids+=("$install_pid")
# The kill comes once the first backend has answered some of this run's
# requests, and while most items are still to come.
start1=$(served 1)
deadline=$((SECONDS + 300))
until (( $(served 1) >= start1 + 5 )); do
  ((SECONDS < deadline)) || fail "the first backend served nothing: $(cat "$work/out")"
  sleep 0.05
done
kill -0 "$install_pid" 2>/dev/null || fail "the install ended before the kill"
kill -KILL "${backend_pids[0]}"
wait "${backend_pids[0]}" 2>/dev/null || true
after2=$(served 2)
set +e
wait "$install_pid"
status=$?
set -e
unset 'pids[-1]'
out=$(cat "$work/out") err=
expect_status $ok "install with a backend killed"
diff -r "$work/src/App" "$home/apps/App" >/dev/null || fail "the install is not whole"
(( $(served 2) > after2 )) || fail "the second backend served nothing after the kill"
grep -q "exit code 0 " "$work/killed.log" || fail "no success in the log: $(cat "$work/killed.log")"
echo "ok"
