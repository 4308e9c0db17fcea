#!/usr/bin/env bash
# The whole installer, as a user runs it unattended, side by side with its
# peer, in one run:
#   1. `Updater --quiet --no-start` of a local ".desc" of FILES files (about
#      MIB MiB) into a fresh home, against `tar -xzf` of the same tree
#      (gzip -6) followed by `sync -f` of its volume: the installer's files
#      are on the disk when it ends, so the peer pays for the same
#      (goal: ratio <= 1.2);
#   2. the same run again over the installed product, everything up to date
#      (goal: <= 0.05 of the fresh run).
# Medians and worst of RUNS runs, alternating which side goes first. Each
# run starts after `sync`, so neither side pays for the other's writes.
#
#   bash bench/updater_install_bench.sh [FILES [MIB [RUNS]]]
# Defaults: 2000 files, 36 MiB, 5 runs. BUILD names the build folder
# (default build/native); the scratch space (and the installer's HOME) is
# under TMPDIR and removed at the end. STRACE=1 adds one run under
# `strace -c -f` and prints its system call counts per installed file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-2000}
mib=${2:-36}
runs=${3:-5}
build=${BUILD:-$root/build/native}

if [[ ! -f "$build/build.ninja" ]]; then bash "$root/scripts/build.sh" native >/dev/null; fi
cmake --build "$build" --target engine_bench pkatool Updater >/dev/null
bench="$build/engine_bench"
updater="$build/Updater"

work=$(mktemp -d "${TMPDIR:-/tmp}/updater-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
need_kb=$((mib * 1024 * 5 + 102400))
free_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if ((free_kb < need_kb)); then
  echo "updater_install_bench: needs $((need_kb / 1024)) MiB free in $work" >&2
  exit 1
fi

source "$root/bench/lib/timing.bash"

echo "== generating $files files, about $mib MiB"
"$bench" generate "$work/src/Bench" "$files" "$mib" 1 >/dev/null
"$build/pkatool" pack "$work/src/Bench" -o "$work/BENCH.pka" --code BENCH --name Bench \
  --version 1.0 >/dev/null
"$build/pkatool" desc -o "$work/bench.desc" --code BENCH --name Bench --version 1.0 \
  --install-name Bench --internet no "$work/BENCH.pka" >/dev/null
tar -C "$work/src" -cf - Bench | gzip -6 >"$work/bench.tgz"

# run_updater HOME: one unattended run of the product into HOME.
run_updater() {
  mkdir -p "$1/tmp"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME \
    -u XDG_STATE_HOME HOME="$1" TMPDIR="$1/tmp" ${WRAP:-} "$updater" --quiet --no-start \
    "$work/bench.desc" </dev/null >"$work/out" 2>&1 ||
    { echo "updater_install_bench: the installer failed: $(cat "$work/out")" >&2; exit 1; }
}

tar_times=() upd_times=() again_times=() ratios=() again_ratios=()
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/t" "$work/home"
  mkdir "$work/t" "$work/home"
  sync
  if ((i % 2)); then order="tar upd"; else order="upd tar"; fi
  for who in $order; do
    if [[ $who == tar ]]; then
      a=$(now); tar -xzf "$work/bench.tgz" -C "$work/t"; sync -f "$work/t"; b=$(now)
      t_tar=$(elapsed "$a" "$b")
    else
      a=$(now); run_updater "$work/home"; b=$(now); t_upd=$(elapsed "$a" "$b")
    fi
  done
  sync
  a=$(now); run_updater "$work/home"; b=$(now); t_again=$(elapsed "$a" "$b")
  tar_times+=("$t_tar") upd_times+=("$t_upd") again_times+=("$t_again")
  ratios+=("$(ratio "$t_upd" "$t_tar")") again_ratios+=("$(ratio "$t_again" "$t_upd")")
  echo "run $i: tar+sync ${t_tar}s installer ${t_upd}s again ${t_again}s"
done
installed=$(find "$work/home" -type d -name Bench -path '*/opt/*' | head -n 1)
[[ -n $installed ]] || { echo "updater_install_bench: no installed product found" >&2; exit 1; }
diff -rq "$work/src/Bench" "$installed" >/dev/null ||
  { echo "updater_install_bench: the installed tree differs from the source" >&2; exit 1; }

if [[ ${STRACE:-} == 1 ]]; then
  echo "== system calls of one fresh run and one up-to-date run, per file"
  for kind in fresh again; do
    [[ $kind == fresh ]] && rm -rf "$work/home" && mkdir "$work/home"
    WRAP="strace -c -f -o $work/strace.$kind" run_updater "$work/home"
    awk -v n="$files" -v k="$kind" '$NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ && $4 >= n / 10 {
      errs = ($5 ~ /^[0-9]+$/) ? $5 : 0
      printf "%s %-14s %8d calls %6.2f per file, %d failed\n", k, $NF, $4, $4 / n, errs }' \
      "$work/strace.$kind"
  done
fi

echo "== results"
echo "installer / (tar -xzf + sync): $(stats "${ratios[@]}")  (goal <= 1.2)"
echo "  tar -xzf + sync seconds:     $(stats "${tar_times[@]}")"
echo "  installer seconds:           $(stats "${upd_times[@]}")"
echo "up-to-date run / fresh run:    $(stats "${again_ratios[@]}")  (goal <= 0.05)"
echo "  up-to-date seconds:          $(stats "${again_times[@]}")"
