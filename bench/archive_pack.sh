#!/usr/bin/env bash
# Packing a 256 MiB folder (half text, half random bytes) with pkatool pack,
# against gzip -6 of the same bytes, side by side in one run. Prints both
# times and their ratio; the goal is at most 1.2.
#
# Usage: bench/archive_pack.sh [PKATOOL]   (default: build/bench/pkatool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkatool=${1:-$root/build/bench/pkatool}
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
sync

seconds() {  # elapsed seconds of a command, from /usr/bin/time
  /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}
# Warm the page cache so that both read from memory.
cat "$work"/Product/*/* >/dev/null
gzip_s=$(seconds sh -c "cat '$work'/Product/*/* | gzip -6 > '$work/all.gz'")
pack_s=$(seconds "$pkatool" pack "$work/Product" -o "$work/product.pka" --code bench --name Bench --version 1.0)
"$pkatool" verify "$work/product.pka" >/dev/null
echo "gzip -6:      ${gzip_s} s ($(stat -c %s "$work/all.gz") bytes)"
echo "pkatool pack: ${pack_s} s ($(stat -c %s "$work/product.pka") bytes)"
python3 -c "print('pack / gzip -6: %.3f (goal <= 1.2)' % ($pack_s / $gzip_s))"
