#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer) and runs fuzz targets.
#
#   bash scripts/fuzz.sh smoke
#       every fuzz/*_fuzz.cpp target for 5 seconds on its seed corpus
#       (fuzz/corpus/NAME when it exists); exits non-zero when a target
#       crashes, leaks, times out or was not built.
#   bash scripts/fuzz.sh run NAME [SECONDS]
#       one target (default 600 seconds) on the working corpus
#       fuzz/corpus-work/NAME (git-ignored), seeded from fuzz/corpus/NAME.
#
# The seed corpora are never written to; new inputs go to temporary or
# working folders, and inputs that fail are kept in
# fuzz/corpus-work/NAME-artifacts.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-smoke}

bash scripts/build.sh fuzz || { echo "fuzz: the fuzz build failed"; exit 1; }
bin_dir="$root/build/fuzz"

# run_target NAME SECONDS WORKDIR ARTIFACTDIR: runs one target; the end of
# its log goes to stdout on failure.
run_target() {
  local name=$1 seconds=$2 work=$3 artifacts=$4
  local seeds=()
  [[ -d "fuzz/corpus/$name" ]] && seeds=("fuzz/corpus/$name")
  local log
  log=$(mktemp)
  "$bin_dir/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" >"$log" 2>&1
  local status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [[ $status -eq 0 ]]; then
    echo "fuzz: $name passed (${runs:-?} runs in ${seconds}s)"
  else
    echo "fuzz: $name FAILED (exit $status); the end of its log:"
    tail -n 40 "$log"
    local saved
    for saved in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
      [[ -e "$saved" ]] && echo "fuzz: the input is saved as $saved"
    done
  fi
  rm -f "$log"
  return $status
}

case "$mode" in
  smoke)
    failed=0
    shopt -s nullglob
    for source in fuzz/*_fuzz.cpp; do
      name=$(basename "$source" .cpp)
      if [[ ! -x "$bin_dir/$name" ]]; then
        echo "fuzz: $name was not built"
        failed=1
        continue
      fi
      work=$(mktemp -d)
      artifacts="fuzz/corpus-work/$name-artifacts"
      mkdir -p "$artifacts"
      run_target "$name" 5 "$work" "$artifacts" || failed=1
      rm -rf "$work"
    done
    exit $failed
    ;;
  run)
    name=${2:?usage: fuzz.sh run NAME [SECONDS]}
    name=${name%.cpp}
    seconds=${3:-600}
    [[ -x "$bin_dir/$name" ]] || { echo "fuzz: no target $name"; exit 2; }
    work="fuzz/corpus-work/$name"
    artifacts="fuzz/corpus-work/$name-artifacts"
    mkdir -p "$work" "$artifacts"
    run_target "$name" "$seconds" "$work" "$artifacts"
    ;;
  *)
    echo "usage: fuzz.sh smoke | run NAME [SECONDS]" >&2
    exit 2
    ;;
esac
