#!/usr/bin/env bash
# What patches save on an update: five successive signed releases of a
# product of FILES files (default 2,000, about MB megabytes, default 100:
# half program-like bytes, half text), each release changing about 2 % of
# the bytes of 10 % of the files (edits in a few places) and adding a few
# files, released with pkatool release --previous into one folder. For each
# release after the first it prints what an update from the release before
# it fetches: the changed and new files sent whole (deflated, as a record
# carries them) against the same update with the patches of the .psig
# (the patch of a file from its previous data where one was kept, the
# whole file otherwise), the bytes of every patch written, and the time the
# release took; then the median and the worst over the releases. The
# installer's fetch times are not measured here.
#
# Usage: bench/delta_update_bench.sh [PKATOOL]   (default: build/bench/pkatool)
#        FILES=N MB=N (default 2000 and 100)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkatool=${1:-$root/build/bench/pkatool}
files=${FILES:-2000}
megabytes=${MB:-100}
[[ -x "$pkatool" ]] || { echo "delta_update_bench.sh: no pkatool at $pkatool (bash scripts/build.sh bench)" >&2; exit 2; }
command -v xdelta3 >/dev/null || { echo "delta_update_bench.sh: no xdelta3 (bash scripts/setup.sh)" >&2; exit 2; }
work=$(mktemp -d /tmp/orva-delta-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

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

# One update from the release before: whole files against patches.
cat >"$work/measure.py" <<'PY'
import hashlib, os, sys, zlib

def lines(path, kind):
    if not os.path.exists(path):
        return []
    # "file DATAHASH DATALENGTH RESOURCEHASH RESOURCELENGTH PATHKEY",
    # "patch BASEHASH PATCHHASH PATCHLENGTH TARGETHASH PATHKEY"
    return [l.split(" ", 5)[1:] for l in open(path).read().split("\n") if l.startswith(kind + " ")]

rel, old_stem, new_stem, src = sys.argv[1:5]
old = {f[4]: f[0] for f in lines(f"{rel}/archives/{old_stem}.sig", "file")}
new = {f[4]: f[0] for f in lines(f"{rel}/archives/{new_stem}.sig", "file")}
patches = {(p[4], p[0]): int(p[2]) for p in lines(f"{rel}/archives/{new_stem}.psig", "patch")}
every = sum(int(p[2]) for p in lines(f"{rel}/archives/{new_stem}.psig", "patch"))
whole = patched = changed = 0
for key, data_hash in sorted(new.items()):
    if old.get(key) == data_hash:
        continue
    changed += 1
    # The path key: "/" and the root folder's name, then the path below it.
    data = open(os.path.join(src, *key.split("/")[2:]), "rb").read()
    assert hashlib.sha256(data).hexdigest() == data_hash, key
    deflated = len(zlib.compress(data, 6))
    whole += deflated
    patched += patches.get((key, old.get(key)), deflated)
print(changed, whole, patched, every)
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

printf '%-8s %7s %14s %14s %7s %14s %9s\n' release changed "whole files" "with patches" ratio "all patches" seconds
ratios=() seconds=()
for step in 1 2 3 4; do
  python3 "$work/product.py" change "$work/src/Product" "$step"
  took=$(release "1.$step" --previous "$work/rel")
  read -r changed whole patched every < <(python3 "$work/measure.py" "$work/rel" "bench-1.$((step - 1))" \
    "bench-1.$step" "$work/src/Product")
  ratio=$(awk -v p="$patched" -v w="$whole" 'BEGIN { printf "%.3f", w ? p / w : 0 }')
  ratios+=("$ratio")
  seconds+=("$took")
  printf '%-8s %7d %14d %14d %7s %14d %9s\n' "1.$step" "$changed" "$whole" "$patched" "$ratio" "$every" "$took"
done
summary() {  # summary NAME VALUES...: the median and the worst (largest)
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s: median %s, worst %s\n", name, m, v[NR] }'
}
summary "update with patches / whole files" "${ratios[@]}"
summary "release seconds" "${seconds[@]}"
