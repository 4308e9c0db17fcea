#!/usr/bin/env bash
# Installing a product with the file installation engine, side by side with
# its peers, in one run:
#   1. fresh install of FILES files (about MIB MiB) from a local .pka into an
#      empty folder, against `tar -xzf` of the same tree packed with gzip -6
#      (goal: ratio <= 1.3);
#   2. the same install again over the installed tree, everything up to date
#      (goal: <= 10 % of the fresh install);
#   3. peak resident memory of the fresh install (goal: <= 32 MiB);
#   4. SERVER_FILES small files through `pkgserver --delay-ms 25 --threads 8`
#      on loopback, the installer's adaptive window of fetches (from 4 up to
#      its ceiling of 16) against one at a time (goal: ratio <= 0.15).
# Medians and worst of RUNS runs (SERVER_RUNS for 4).
#
#   bash bench/engine_install_bench.sh [FILES [MIB [RUNS [SERVER_FILES [SERVER_RUNS]]]]]
# Defaults: 20000 files, 400 MiB, 5 runs, 2000 server files, 3 server runs.
# BUILD names the build folder (default build/native); the scratch space is
# under TMPDIR and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-20000}
mib=${2:-400}
runs=${3:-5}
server_files=${4:-2000}
server_runs=${5:-3}
build=${BUILD:-$root/build/native}

if [[ ! -f "$build/build.ninja" ]]; then bash "$root/scripts/build.sh" native >/dev/null; fi
cmake --build "$build" --target engine_bench pkatool pkgserver >/dev/null
bench="$build/engine_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/engine-bench-XXXXXX")
# The package server is started by start_standalone (its pid goes to pids).
pids=()
fail() {
  echo "engine_install_bench: $*" >&2
  exit 1
}
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The tree, its archive, its tarball, and two installs: about 4.5 times MIB.
need_kb=$((mib * 1024 * 9 / 2 + 102400))
free_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if (( free_kb < need_kb )); then
  echo "engine_install_bench: needs $((need_kb / 1024)) MiB free in $work, has $((free_kb / 1024))" >&2
  exit 1
fi

source "$root/bench/lib/timing.bash"

echo "== generating $files files, about $mib MiB"
"$bench" generate "$work/src/App" "$files" "$mib" 1
"$build/pkatool" pack "$work/src/App" -o "$work/app.pka" --code demo --name Demo --version 1.0 >/dev/null
tar -C "$work/src" -cf - App | gzip -6 >"$work/app.tgz"
ls -l "$work/app.pka" "$work/app.tgz" | awk '{print $5, $NF}'

tar_times=(); eng_times=(); again_times=(); ratios=(); again_ratios=(); rss=()
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/t" "$work/e"; mkdir "$work/t" "$work/e"; sync
  # Alternate which goes first, so neither always meets a warmer cache.
  if (( i % 2 )); then order="tar eng"; else order="eng tar"; fi
  for who in $order; do
    if [[ $who == tar ]]; then
      a=$(now); tar -xzf "$work/app.tgz" -C "$work/t"; b=$(now); t_tar=$(elapsed "$a" "$b")
    else
      a=$(now)
      /usr/bin/time -f "%M" -o "$work/rss" "$bench" install "$work/app.pka" "$work/e" >/dev/null
      b=$(now); t_eng=$(elapsed "$a" "$b")
    fi
  done
  a=$(now); "$bench" install "$work/app.pka" "$work/e" >/dev/null; b=$(now); t_again=$(elapsed "$a" "$b")
  kb=$(cat "$work/rss")
  tar_times+=("$t_tar"); eng_times+=("$t_eng"); again_times+=("$t_again"); rss+=("$kb")
  ratios+=("$(ratio "$t_eng" "$t_tar")"); again_ratios+=("$(ratio "$t_again" "$t_eng")")
  echo "run $i: tar ${t_tar}s engine ${t_eng}s again ${t_again}s peak RSS ${kb} KiB"
done
if ! diff -rq "$work/src/App" "$work/e/App" >/dev/null; then
  echo "engine_install_bench: the installed tree differs from the source" >&2
  exit 1
fi

echo "== server: $server_files small files, 25 ms per reply"
rm -rf "$work/t" "$work/e"
"$bench" generate "$work/ssrc/App" "$server_files" 8 2 small >/dev/null
mkdir -p "$work/repo/archives" "$work/repo/products"
"$build/pkatool" pack "$work/ssrc/App" -o "$work/repo/archives/main.pka" --code demo --name Demo --version 1.0 >/dev/null
printf 'code: demo\nname: Demo\nversion: 1.0\narchive: main\n' >"$work/repo/products/demo.txt"
pkgserver=$build/pkgserver
source "$root/tests/scripts/lib/pkgserver.bash"
start_standalone --repo "$work/repo" --delay-ms 25 --threads 8
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
# The installer's ceiling of fetches at once (kMaxFetchesInFlight in
# install/item_fetcher.h); the window adapts below it.
ceiling=16
par_times=(); ser_times=(); fetch_ratios=()
for ((i = 1; i <= server_runs; i++)); do
  rm -rf "$work/p" "$work/s"; mkdir "$work/p" "$work/s"
  a=$(now); "$bench" fetch "$work/repo/archives/main.pka" "$work/p" "$url" main "$ceiling" >/dev/null; b=$(now)
  t_par=$(elapsed "$a" "$b")
  a=$(now); "$bench" fetch "$work/repo/archives/main.pka" "$work/s" "$url" main 1 >/dev/null; b=$(now)
  t_ser=$(elapsed "$a" "$b")
  par_times+=("$t_par"); ser_times+=("$t_ser"); fetch_ratios+=("$(ratio "$t_par" "$t_ser")")
  echo "run $i: adaptive ${t_par}s one at a time ${t_ser}s"
done
diff -rq "$work/ssrc/App" "$work/p/App" >/dev/null || { echo "engine_install_bench: server install differs" >&2; exit 1; }

echo "== results"
echo "fresh install / tar -xzf:        $(stats "${ratios[@]}")  (goal <= 1.3)"
echo "  tar -xzf seconds:              $(stats "${tar_times[@]}")"
echo "  engine seconds:                $(stats "${eng_times[@]}")"
echo "up-to-date install / fresh:      $(stats "${again_ratios[@]}")  (goal <= 0.10)"
echo "  up-to-date seconds:            $(stats "${again_times[@]}")"
echo "peak RSS of the install (KiB):   $(stats "${rss[@]}")  (goal <= 32768)"
echo "adaptive fetches / one at a time: $(stats "${fetch_ratios[@]}")  (goal <= 0.15)"
echo "  adaptive seconds:              $(stats "${par_times[@]}")"
echo "  one at a time seconds:         $(stats "${ser_times[@]}")"
