#!/usr/bin/env bash
# A static repository against the package server, under the same load:
# pkgload (tools/pkgload) with CLIENTS clients at once (default 64), each
# fetching FETCHES item records (default 200) on new connections, every
# record verified. One side is nginx serving the tree of pkatool release
# --static (plain GET of items named by their hash); the second is nginx
# balancing two pkgserver backends (the package exchange, POST); the third
# is one pkgserver on its own, no nginx in front (what a publisher runs
# when it runs one server). Each side runs ROUNDS times (default 5); items
# per second and the 99th-percentile latency are printed side by side,
# median and worst of the rounds, with the ratio of the static tree's items
# per second to the one pkgserver's (the goal: at least 5 times as many, at
# an equal or better p99), and the processor time the load generator took
# per request (it runs on the same cores as the servers).
# nginx, the servers and their configuration live in a scratch folder and
# run as the current user on loopback. Exits non-zero when a request fails
# or a record does not verify; speed has no pass mark.
#
# ORVA_BUILD names an already configured build folder to use instead of
# build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/scripts/lib/nginx.bash"
clients=${CLIENTS:-64}
fetches=${FETCHES:-200}
rounds=${ROUNDS:-5}
build=$(realpath -m -- "${ORVA_BUILD:-$root/build/bench}")
command -v nginx >/dev/null || { echo "nginx is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
if [[ ! -f $build/build.ninja ]]; then
  [[ -z ${ORVA_BUILD:-} ]] || { echo "not configured: $build" >&2; exit 1; }
  cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVA_BENCH=ON \
    -DORVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target pkatool pkgserver pkgload -- -j2 >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_for() {  # URL
  for _ in $(seq 3000); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "no server at $1" >&2
  exit 1
}

# The product: 40 files from a few hundred bytes to 256 KiB.
mkdir -p "$work/src/App"
for i in $(seq 40); do
  head -c $(( (i * 6553) % 262144 + 300 )) /dev/urandom >"$work/src/App/f$i.bin"
done
printf 'code: load\nname: Load\nversion: 1.0\nfileset: load App\n' >"$work/src/product.txt"
port=$(free_port)
"$build/pkatool" release "$work/src/product.txt" --out "$work/repo" --static \
  --server "http://127.0.0.1:$port/static/" >/dev/null

# Two package server backends behind nginx, and one on its own.
backends=""
for n in 1 2 3; do
  mkfifo "$work/backend$n.pipe"
  "$build/pkgserver" --repo "$work/repo" --port 0 --threads 8 >"$work/backend$n.pipe" \
    2>"$work/backend$n.log" &
  pids+=($!)
  read -r line <"$work/backend$n.pipe" || true
  if ((n < 3)); then
    backends+="    server 127.0.0.1:${line#listening on };"$'\n'
  else
    single_port=${line#listening on }
  fi
done
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
$(nginx_config_head "$work/nginx" 2 4096 off)
  upstream packages {
$backends  }
  server {
    listen 127.0.0.1:$port backlog=4096;
    location /static/ { alias $work/repo/static/; }
    location /tollan/ { proxy_pass http://packages; proxy_http_version 1.0; proxy_buffering off; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr" &
pids+=($!)
wait_for "http://127.0.0.1:$port/static/products/load.lst"

# figure FILE NAME: the value of the "NAME: value" line of a pkgload report.
figure() { sed -n "s|^$2: ||p" "$1"; }
status=0
sides=(static server single)
for side in "${sides[@]}"; do
  case $side in
    static) url=http://127.0.0.1:$port/static/ ;;
    server) url=http://127.0.0.1:$port/tollan/cgi-bin/package.pl ;;
    single) url=http://127.0.0.1:$single_port/tollan/cgi-bin/package.pl ;;
  esac
  for round in $(seq "$rounds"); do
    # The load generator's own processor time: it shares the cores with
    # the servers, so what it costs per request bounds every side.
    /usr/bin/time -f '%U %S' -o "$work/$side.$round.cpu" \
      "$build/pkgload" --url "$url" --product load --clients "$clients" --fetches "$fetches" \
      >"$work/$side.$round.txt" 2>"$work/$side.$round.err" || { status=1; cat "$work/$side.$round.err" >&2; }
    awk -v requests="$(figure "$work/$side.$round.txt" requests)" \
      'END { if (requests > 0) printf "client us/request: %.0f\n", ($1 + $2) * 1e6 / requests }' \
      "$work/$side.$round.cpu" >>"$work/$side.$round.txt"
  done
done

# stats SIDE NAME ORDER: "median worst" of a figure over the rounds; ORDER
# is -n when a larger value is worse, -rn when a smaller one is.
stats() {
  local values
  values=$(for round in $(seq "$rounds"); do figure "$work/$1.$round.txt" "$2"; done | sort $3)
  local count
  count=$(wc -l <<<"$values")
  printf '%s %s' "$(sed -n "$(( (count + 1) / 2 ))p" <<<"$values")" "$(tail -n 1 <<<"$values")"
}
figure "$work/static.1.txt" list
echo "$clients clients x $fetches fetches, $rounds rounds; nginx in front of the first two"
printf '%-14s %22s %22s %22s\n' "" "static tree (GET)" "pkgserver x2 (POST)" "one pkgserver (POST)"
printf '%-14s %22s %22s %22s\n' "" "median / worst" "median / worst" "median / worst"
for figure_name in "requests/s:-rn" "p99 ms:-n" "median ms:-n" "client us/request:-n"; do
  name=${figure_name%%:*}
  order=${figure_name##*:}
  read -r sm sw <<<"$(stats static "$name" "$order")"
  read -r pm pw <<<"$(stats server "$name" "$order")"
  read -r om ow <<<"$(stats single "$name" "$order")"
  label=$name
  [[ $name == requests/s ]] && label="items/s"
  printf '%-14s %22s %22s %22s\n' "$label" "$sm / $sw" "$pm / $pw" "$om / $ow"
  case $name in
    requests/s) static_rate=$sm single_rate=$om ;;
    "p99 ms") static_p99=$sm single_p99=$om ;;
  esac
done
# The ratio of the medians; the goal is a figure to read, not a pass mark.
ratio=$(awk -v s="$static_rate" -v o="$single_rate" 'BEGIN { if (o > 0) printf "%.1f", s / o; else print "-" }')
goal="not met"
awk -v s="$static_rate" -v o="$single_rate" -v sp="$static_p99" -v op="$single_p99" \
  'BEGIN { exit !(o > 0 && s >= 5 * o && sp <= op) }' && goal="met"
printf 'static / one pkgserver: %sx items/s (median), p99 %s ms against %s ms; goal >= 5x at equal or better p99: %s\n' \
  "$ratio" "$static_p99" "$single_p99" "$goal"
for side in "${sides[@]}"; do
  errors=$(for round in $(seq "$rounds"); do figure "$work/$side.$round.txt" errors; done |
    awk '{ sum += $1 } END { print sum + 0 }')
  printf '%-14s %22s\n' "errors ($side)" "$errors"
  [[ $errors == 0 ]] || status=1
done
exit "$status"
