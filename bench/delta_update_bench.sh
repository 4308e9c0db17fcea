#!/usr/bin/env bash
# What patches save on a real update: five successive signed releases of a
# product of FILES files (default 2,000, about MB megabytes, default 100:
# half program-like bytes, half text), each release changing about 2 % of
# the bytes of 10 % of the files (edits in a few places) and adding a few
# files, released with pkatool release --previous into one folder. For each
# release after the first, RUNS times (default 1): a fresh home gets the
# release before it installed from that release's disc, then the real
# installer updates it quietly from pkgserver on loopback, once from the
# release folder (with its patches) and once from the same release served
# without them (a copy of links to its files, without patches/ and the
# .psig: the installer then takes the .sig and fetches whole files), the
# two in turns, and the installed files are compared with the release's.
# Per update it prints the bytes the installer fetched (its log: items
# and patches) with patches as a fraction of the whole-file update (goal
# <= 0.05), the update's time with patches against the whole-file one
# (goal <= 1.0), the installer's peak memory (/usr/bin/time %M) in both,
# and the time the release took; then the median and the worst over the
# updates and runs.
#
# Usage: bash bench/delta_update_bench.sh
#        FILES=N MB=N RUNS=N (default 2000, 100, 1; FILES=200 MB=10 for a
#        quick check); BUILD names the build folder (default build/native,
#        built when missing); the scratch space is under TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=${FILES:-2000}
megabytes=${MB:-100}
runs=${RUNS:-1}
build=${BUILD:-$root/build/native}
command -v xdelta3 >/dev/null || { echo "delta_update_bench.sh: no xdelta3 (bash scripts/setup.sh)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "delta_update_bench.sh: no /usr/bin/time (bash scripts/setup.sh)" >&2; exit 2; }
if [[ ! -f $build/build.ninja ]]; then bash "$root/scripts/build.sh" native Updater pkatool pkgserver >/dev/null; fi
cmake --build "$build" --target Updater pkatool pkgserver >/dev/null
pkatool=$build/pkatool
pkgserver=$build/pkgserver
updater=$build/Updater
work=$(mktemp -d "${TMPDIR:-/tmp}/orva-delta-bench.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "delta_update_bench.sh: $*" >&2; exit 1; }
# start_standalone (the test scripts' own): pkgserver on a free loopback
# port, its log in $work/standalone.log.
source "$root/tests/scripts/lib/pkgserver.bash"

# The product's files, and one step of changes: python with a fixed seed,
# so every run measures the same bytes.
cat >"$work/product.py" <<'PY'
import os, random, sys

def program_bytes(rng, size):
    # Code-like: random bytes with repeated instruction-like runs and a
    # table of names, as executables hold.
    out = bytearray()
    names = [b"CreateWindow", b"ReadFile", b"checksum", b"install_folder", b"version"]
    while len(out) < size:
        kind = rng.random()
        if kind < 0.5:
            out += rng.randbytes(rng.randint(16, 256))
        elif kind < 0.8:
            out += bytes([0x55, 0x8B, 0xEC, 0x83, 0xEC]) * rng.randint(1, 8)
        else:
            out += rng.choice(names) + b"\0"
    return bytes(out[:size])

def text_bytes(rng, size):
    words = [b"installer ", b"archive ", b"of ", b"the ", b"product ", b"files\n", b"version ",
             b"record ", b"folder ", b"shortcut ", b"update ", b"patch "]
    out = bytearray()
    while len(out) < size:
        out += b"".join(rng.choice(words) for _ in range(256))
    return bytes(out[:size])

def make(folder, count, total, seed):
    rng = random.Random(seed)
    mean = total // count
    for i in range(count):
        size = max(64, int(rng.expovariate(1 / mean)))
        data = program_bytes(rng, size) if i % 2 == 0 else text_bytes(rng, size)
        path = os.path.join(folder, f"dir{i % 40:02}", f"file{i:05}" + (".dll" if i % 2 == 0 else ".txt"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(data)

def change(folder, step):
    # 10 % of the files, about 2 % of their bytes each in three edits
    # (replaced, inserted, removed), and five new files.
    rng = random.Random(1000 + step)
    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs)
    for path in rng.sample(paths, len(paths) // 10):
        data = bytearray(open(path, "rb").read())
        budget = max(3, len(data) // 50)
        for edit in range(3):
            n = max(1, budget // 3)
            at = rng.randrange(0, max(1, len(data) - n))
            if edit == 0:
                data[at:at + n] = rng.randbytes(n)
            elif edit == 1:
                data[at:at] = rng.randbytes(n)
            else:
                del data[at:at + n]
        open(path, "wb").write(bytes(data))
    for i in range(5):
        path = os.path.join(folder, "new", f"step{step}-{i}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(text_bytes(rng, 20000))

if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) << 20, 1)
else:
    change(sys.argv[2], int(sys.argv[3]))
PY

echo "delta_update_bench: making $files files of about $megabytes MB in total" >&2
python3 "$work/product.py" make "$work/src/Product" "$files" "$megabytes"
"$pkatool" keygen "$work/publisher" >/dev/null
release() {  # release VERSION [OPTIONS...]: prints the seconds it took
  printf 'code: bench\nname: Bench\nversion: %s\nfileset: bench Product\n' "$1" >"$work/src/product.txt"
  shift
  /usr/bin/time -f "%e" -o "$work/time" "$pkatool" release "$work/src/product.txt" --out "$work/rel" \
    --key "$work/publisher.key" "$@" >"$work/release.out"
  cat "$work/time"
  grep '^patches for' "$work/release.out" >&2 || true
}
release 1.0 >/dev/null
# Each release's disc, for the installs the updates start from: links to
# the offline folder's files, which the next release replaces by renaming.
cp -al "$work/rel/offline" "$work/disc-1.0"

# fetched_bytes LOG: the bytes the installer fetched (whole items and
# patches), as its log names them.
fetched_bytes() {
  sed -n -e 's/.* fetched .* item .*: \([0-9]*\) bytes in [0-9]* ms$/\1/p' \
    -e 's/.* from a patch of the installed file (\([0-9]*\) bytes fetched instead of .*/\1/p' "$1" |
    awk '{ s += $1 } END { print s + 0 }'
}

# update MODE FROM REPO RUN: installs version FROM in a fresh home and
# updates it from pkgserver on REPO; sets $seconds, $peak (KiB) and $bytes.
update() {
  local mode=$1 from=$2 repo=$3 run=$4 home=$work/home
  rm -rf "$home"
  mkdir -p "$home/tmp"
  local env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME
    -u XDG_STATE_HOME -u LC_ALL -u LC_MESSAGES -u LANG HOME="$home" TMPDIR="$home/tmp")
  "${env[@]}" "$updater" --quiet --no-start --location "$home/apps" --log "$work/install.log" \
    "$work/disc-$from/bench.desc" </dev/null >/dev/null 2>&1 || fail "install of $from: $(tail "$work/install.log")"
  start_standalone --repo "$repo"
  printf '<product code="bench" name="Bench" internet="no" listsrc="%s">\r\n</product>\r\n' \
    "http://127.0.0.1:$port/tollan/cgi-bin/package.pl" >"$work/update.pkl"
  sync
  local log=$work/update-$mode-$from-$run.log
  "${env[@]}" /usr/bin/time -f "%e %M" -o "$work/time" "$updater" --quiet --no-start --log "$log" \
    "$work/update.pkl" </dev/null >/dev/null 2>&1 || fail "update from $from ($mode): $(tail "$log")"
  kill "$standalone_pid" && wait "$standalone_pid" 2>/dev/null || true
  read -r seconds peak <"$work/time"
  bytes=$(fetched_bytes "$log")
  diff -r "$work/src/Product" "$home/apps/Product" >/dev/null || fail "update from $from ($mode): other files"
  if [[ $mode == patches ]] && ! grep -q ' from a patch of the installed file' "$log"; then
    fail "update from $from: no file came from a patch"
  fi
  if [[ $mode == whole ]] && grep -q ' from a patch of the installed file' "$log"; then
    fail "update from $from: a file came from a patch without patches"
  fi
}

printf '%-8s %4s %12s %12s %7s %8s %8s %7s %9s %9s %8s\n' update run "whole bytes" "patch bytes" ratio \
  "whole s" "patch s" "t ratio" "whole KiB" "patch KiB" "release"
ratios=() time_ratios=() peaks=() releases=()
for step in 1 2 3 4; do
  from=1.$((step - 1)) to=1.$step
  python3 "$work/product.py" change "$work/src/Product" "$step"
  took=$(release "$to" --previous "$work/rel")
  releases+=("$took")
  cp -al "$work/rel/offline" "$work/disc-$to"
  # The same release without its patches: what an update fetches whole.
  rm -rf "$work/whole"
  cp -al "$work/rel" "$work/whole"
  rm -rf "$work/whole/patches" "$work/whole/static" "$work/whole/archives/"*.psig
  for ((run = 1; run <= runs; run++)); do
    # The two in turns, so that neither always finds the caches warm.
    order=(patches whole)
    ((run % 2 == 0)) && order=(whole patches)
    for mode in "${order[@]}"; do
      repo=$work/rel
      [[ $mode == whole ]] && repo=$work/whole
      update "$mode" "$from" "$repo" "$run"
      declare "${mode}_seconds=$seconds" "${mode}_peak=$peak" "${mode}_bytes=$bytes"
    done
    ratio=$(awk -v p="$patches_bytes" -v w="$whole_bytes" 'BEGIN { printf "%.4f", w ? p / w : 0 }')
    time_ratio=$(awk -v p="$patches_seconds" -v w="$whole_seconds" 'BEGIN { printf "%.3f", w ? p / w : 0 }')
    ratios+=("$ratio")
    time_ratios+=("$time_ratio")
    peaks+=("$patches_peak")
    printf '%-8s %4d %12d %12d %7s %8s %8s %7s %9d %9d %8s\n' "$from>$to" "$run" "$whole_bytes" \
      "$patches_bytes" "$ratio" "$whole_seconds" "$patches_seconds" "$time_ratio" "$whole_peak" \
      "$patches_peak" "$took"
  done
  rm -rf "$work/disc-$from"
done
summary() {  # summary NAME VALUES...: the median and the worst (largest)
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s: median %s, worst %s\n", name, m, v[NR] }'
}
summary "bytes fetched with patches / whole files (goal <= 0.05)" "${ratios[@]}"
summary "update time with patches / whole files (goal <= 1.0)" "${time_ratios[@]}"
summary "installer peak memory with patches, KiB" "${peaks[@]}"
summary "release seconds" "${releases[@]}"
