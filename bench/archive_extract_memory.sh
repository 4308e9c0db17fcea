#!/usr/bin/env bash
# Peak resident memory of pkatool extract on an archive holding one 1 GiB
# file (half text, half random bytes), from /usr/bin/time -v. The goal is at
# most 16 MiB: the file streams through, whatever its size.
#
# Usage: bench/archive_extract_memory.sh [PKATOOL]   (default: build/bench/pkatool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkatool=${1:-$root/build/bench/pkatool}
[[ -x "$pkatool" ]] || { echo "archive_extract_memory.sh: no pkatool at $pkatool (bash scripts/build.sh bench)" >&2; exit 2; }
work=$(mktemp -d /tmp/orva-extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/Big"
# yes ends on SIGPIPE when head has enough; that is not a failure here.
set +o pipefail
{
  yes "installer archive record of the product files, version 1.5" | head -c $((512 << 20))
  head -c $((512 << 20)) /dev/urandom
} > "$work/Big/one.bin"
set -o pipefail
"$pkatool" pack "$work/Big" -o "$work/big.pka" --code big --name Big --version 1.0
rm -f "$work/Big/one.bin"

/usr/bin/time -v -o "$work/time" "$pkatool" extract "$work/big.pka" "$work/out"
rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time")
size=$(stat -c %s "$work/out/Big/one.bin")
[[ "$size" == $((1 << 30)) ]] || { echo "extracted $size bytes, expected 1 GiB" >&2; exit 1; }
echo "pkatool extract of one 1 GiB file: peak RSS ${rss_kb} KiB"
python3 -c "print('peak RSS / 16 MiB: %.3f (goal <= 1.0)' % ($rss_kb / 16384))"
