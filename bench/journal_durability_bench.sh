#!/usr/bin/env bash
# What crash safety costs: a fresh install of FILES files (about MIB MiB)
# from a local .pka, with the journal and durability (every new file's data
# on the disk before the first rename, the changed folders synced before the
# journal is done) against the same install without them, and against
# `tar -xzf` of the same tree followed by `sync -f` of its volume (the same
# durability), side by side in one run, alternating which goes first.
# Goals: durable / plain <= 1.2, durable / (tar -xzf + sync) <= 1.1.
# Medians and worst of RUNS runs. Each run starts after `sync`, so neither
# side pays for the other's writes.
#
#   bash bench/journal_durability_bench.sh [FILES [MIB [RUNS]]]
# Defaults: 20000 files, 400 MiB, 5 runs. BUILD names the build folder
# (default build/native); the scratch space (and the journal's HOME) is
# under TMPDIR and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-20000}
mib=${2:-400}
runs=${3:-5}
build=${BUILD:-$root/build/native}

if [[ ! -f "$build/build.ninja" ]]; then bash "$root/scripts/build.sh" native >/dev/null; fi
cmake --build "$build" --target engine_bench pkatool >/dev/null
bench="$build/engine_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/journal-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
need_kb=$((mib * 1024 * 5 + 102400))
free_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if ((free_kb < need_kb)); then
  echo "journal_durability_bench: needs $((need_kb / 1024)) MiB free in $work" >&2
  exit 1
fi
# The journal lives in the sandbox folder under HOME.
export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"

source "$root/bench/lib/timing.bash"

echo "== generating $files files, about $mib MiB"
"$bench" generate "$work/src/App" "$files" "$mib" 1 >/dev/null
"$build/pkatool" pack "$work/src/App" -o "$work/app.pka" --code demo --name Demo --version 1.0 >/dev/null
tar -C "$work/src" -cf - App | gzip -6 >"$work/app.tgz"

plain=() durable=() ratios=() tars=() tar_ratios=()
for ((i = 1; i <= runs; i++)); do
  if ((i % 2)); then order="plain durable tar"; else order="tar durable plain"; fi
  for who in $order; do
    rm -rf "$work/$who"
    mkdir "$work/$who"
    sync
    if [[ $who == tar ]]; then
      a=$(now)
      tar -xzf "$work/app.tgz" -C "$work/tar"
      sync -f "$work/tar"
      b=$(now)
      t_tar=$(elapsed "$a" "$b")
      continue
    fi
    command=install
    [[ $who == durable ]] && command=install-durable
    a=$(now)
    "$bench" "$command" "$work/app.pka" "$work/$who" >/dev/null
    b=$(now)
    # The durable install's data is on the disk when it ends; the plain
    # one's is not, and that is the difference measured.
    if [[ $who == plain ]]; then t_plain=$(elapsed "$a" "$b"); else t_durable=$(elapsed "$a" "$b"); fi
  done
  plain+=("$t_plain")
  durable+=("$t_durable")
  ratios+=("$(ratio "$t_durable" "$t_plain")")
  tars+=("$t_tar")
  tar_ratios+=("$(ratio "$t_durable" "$t_tar")")
  echo "run $i: plain ${t_plain}s durable ${t_durable}s tar+sync ${t_tar}s ratio ${ratios[-1]}"
done
echo "plain install:   $(stats "${plain[@]}") s"
echo "durable install: $(stats "${durable[@]}") s"
echo "tar -xzf + sync:  $(stats "${tars[@]}") s"
echo "ratio durable / plain: $(stats "${ratios[@]}") (goal <= 1.2)"
echo "ratio durable / (tar -xzf + sync): $(stats "${tar_ratios[@]}") (goal <= 1.1)"
