#!/usr/bin/env bash
# Packing a 256 MiB folder (half text, half random bytes) with pkatool pack
# and pkatool release, on one thread and on every core, against gzip -6 of
# the same bytes, taking turns in each of RUNS rounds. Prints the median and
# the worst time of each, the ratio of the medians to gzip -6's (goal: at
# most 0.5 on every core) and the sizes; checks that the release archives of
# one thread and of every core are the same bytes. The processor time of
# each (user + system) is printed beside it.
#
# Usage: bench/archive_pack.sh [PKATOOL]   (default: build/bench/pkatool)
#        RUNS=N (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkatool=${1:-$root/build/bench/pkatool}
runs=${RUNS:-5}
[[ -x "$pkatool" ]] || { echo "archive_pack.sh: no pkatool at $pkatool (bash scripts/build.sh bench)" >&2; exit 2; }
work=$(mktemp -d /tmp/orva-pack-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Sixteen 8 MiB text files and sixteen 8 MiB random files.
mkdir -p "$work/Product/text" "$work/Product/bin"
python3 - "$work/Product/text" <<'PY'
import random, sys
random.seed(1)
words = [b"installer ", b"archive ", b"of ", b"the ", b"product ", b"files\n", b"version ",
         b"1.5 ", b"checksum ", b"record ", b"folder ", b"shortcut "]
for i in range(16):
    out = bytearray()
    while len(out) < 8 << 20:
        out += b"".join(random.choice(words) for _ in range(4096))
    open(f"{sys.argv[1]}/part{i:02}.txt", "wb").write(out[: 8 << 20])
PY
for i in $(seq -w 0 15); do head -c $((8 << 20)) /dev/urandom > "$work/Product/bin/blob$i.bin"; done
printf 'code: bench\nname: Bench\nversion: 1.0\nfileset: bench Product\n' > "$work/product.txt"
sync

seconds() {  # "ELAPSED/CPU" seconds of a command (CPU: user + system), from /usr/bin/time
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%s/%.2f", $1, $2 + $3 }' "$work/time"
}
# Warm the page cache so that every command reads from memory.
cat "$work"/Product/*/* >/dev/null
cores=$(nproc)
names=("gzip -6" "pack, 1 thread" "pack, $cores threads" "release, 1 thread" "release, $cores threads")
declare -A times
for ((run = 0; run < runs; ++run)); do
  times[0]+=" $(seconds sh -c "cat '$work'/Product/*/* | gzip -6 > '$work/all.gz'")"
  times[1]+=" $(seconds "$pkatool" pack "$work/Product" -o "$work/product.pka" --code bench \
    --name Bench --version 1.0 --threads 1)"
  times[2]+=" $(seconds "$pkatool" pack "$work/Product" -o "$work/product.pka" --code bench \
    --name Bench --version 1.0)"
  rm -rf "$work/out"
  times[3]+=" $(seconds "$pkatool" release "$work/product.txt" --out "$work/out" --threads 1)"
  mv "$work/out/archives/bench-1.0.pka" "$work/one-thread.pka"
  rm -rf "$work/out"
  times[4]+=" $(seconds "$pkatool" release "$work/product.txt" --out "$work/out")"
done
"$pkatool" verify "$work/product.pka" >/dev/null
cmp -s "$work/one-thread.pka" "$work/out/archives/bench-1.0.pka" ||
  { echo "archive_pack.sh: the release archives of 1 and $cores threads differ" >&2; exit 1; }

echo "$runs runs on $cores cores (load average $(cut -d' ' -f1-3 /proc/loadavg))"
python3 - "$runs" "${names[@]}" -- "${times[0]}" "${times[1]}" "${times[2]}" "${times[3]}" "${times[4]}" <<'PY'
import statistics, sys
args = sys.argv[2:]
split = args.index("--")
names = args[:split]
rows = [[[float(x) for x in t.split("/")] for t in r.split()] for r in args[split + 1:]]
gzip = statistics.median(t for t, _ in rows[0])
gzip_cpu = statistics.median(c for _, c in rows[0])
for name, row in zip(names, rows):
    median = statistics.median(t for t, _ in row)
    cpu = statistics.median(c for _, c in row)
    print("%-20s median %6.2f s  worst %6.2f s  / gzip -6 %.3f   cpu %6.2f s  / gzip -6 %.3f"
          % (name, median, max(t for t, _ in row), median / gzip, cpu, cpu / gzip_cpu))
print("goal: pack and release on every core <= 0.5 x gzip -6 (elapsed; the cpu columns show")
print("the work done, which a machine busy with other work does not change)")
PY
echo "sizes: gzip -6 $(stat -c %s "$work/all.gz") bytes, pack $(stat -c %s "$work/product.pka") bytes," \
  "release $(stat -c %s "$work/out/archives/bench-1.0.pka") bytes"
