#!/usr/bin/env bash
# The package server under concurrent load. pkgload runs many clients at
# once, each fetching item records one after another on new connections,
# and verifies every record (result line, reply frame, record checksums):
# first against pkgserver standing alone, then under lighttpd as a CGI
# program. Fails when any request errors or any record does not verify, when
# the server did not log every fetch, and when pkgload lets a record that
# was damaged on purpose pass.
#
# The sizes are CI-sized by default; PKGLOAD_STANDALONE and PKGLOAD_CGI
# ("CLIENTS FETCHES") change them, and PKGLOAD_RESULTS names a folder that
# receives each run's figures (standalone.txt, cgi.txt).
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
pkgserver=$build/pkgserver
pkatool=$build/pkatool
pkgload=$build/pkgload
lighttpd=/usr/sbin/lighttpd
read -r standalone_clients standalone_fetches <<<"${PKGLOAD_STANDALONE:-16 25}"
read -r cgi_clients cgi_fetches <<<"${PKGLOAD_CGI:-4 10}"
source "$root/tests/scripts/lib/pkgserver.bash"
require_built "$pkgserver" "$pkatool" "$pkgload"
require_tools curl python3 "$lighttpd"

# A product of two archives and a few dozen files: random bytes (stored as
# they are) and text (stored deflated), from empty to 700 KB, in nested
# folders, with names the path keys must escape.
python3 - "$work/src" <<'PY'
import os, random, sys
base = sys.argv[1]
rng = random.Random(7)
words = [b"pack", b"list", b"archive", b"record", b"server", b"fileset", b"folder", b"item"]
def write(path, data):
    path = os.path.join(base, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
def text(size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])
sizes = [0, 1, 17, 300, 1000, 4096, 9000, 20000, 48000, 65536, 100000, 150000, 220000,
         300000, 400000, 512000, 700000]
for i, size in enumerate(sizes):
    write("App/bin/blob%02d.bin" % i, rng.randbytes(size))
    write("App/data/text%02d.txt" % i, text(size))
write("Tools/bin/tool.bin", rng.randbytes(200000))
write("Tools/100% done.txt", b"done\n")
write("Tools/read me.txt", text(5000))
write("Tools/empty", b"")
PY
mkdir -p "$work/repo/archives" "$work/repo/products"
"$pkatool" pack "$work/src/App" -o "$work/repo/archives/demo-main.pka" --code demo --name Demo \
  --version 1.0 >/dev/null
"$pkatool" pack "$work/src/Tools" -o "$work/repo/archives/demo-tools.pka" --code demotools \
  --name "Demo Tools" --version 1.0 >/dev/null
cat >"$work/repo/products/demo.txt" <<'TXT'
code: demo
name: Demo Product
version: 1.2
archive: demo-main
archive: demo-tools optional grp="Tools"
TXT
items=38

# run_load NAME URL CLIENTS FETCHES: a load run that must pass; its figures
# stay in $work/NAME.txt.
run_load() {
  local name=$1 url=$2 clients=$3 fetches=$4
  if ! timeout 600 "$pkgload" --url "$url" --product demo --clients "$clients" \
      --fetches "$fetches" --timeout-ms 60000 >"$work/$name.txt" 2>"$work/$name.err"; then
    cat "$work/$name.txt" "$work/$name.err" >&2
    fail "$name: the load run failed"
  fi
  cat "$work/$name.txt"
  grep -q "^list: $items items in 2 filesets," "$work/$name.txt" || fail "$name: not every item listed"
  grep -qxF "requests: $((clients * fetches))" "$work/$name.txt" || fail "$name: requests missing"
  grep -qxF "errors: 0" "$work/$name.txt" || fail "$name: errors"
  if [[ -n ${PKGLOAD_RESULTS:-} ]]; then cp "$work/$name.txt" "$PKGLOAD_RESULTS/$name.txt"; fi
}
# expect_logged LOG COUNT: the server logged COUNT item fetches, all of them
# answered with 0, each on a line of its own. Entries are counted wherever
# they stand, so that a broken line shows as that fault and not as missing
# fetches. A web server may pass its CGI programs' lines on a moment later.
expect_logged() {
  local fetched failed
  for _ in $(seq 50); do
    fetched=$({ grep -o 'cmd=2 archive=demo-[a-z]* key=/[^ ]* -> 0' "$1" || true; } | wc -l)
    ((fetched >= $2)) && break
    sleep 0.1
  done
  failed=$({ grep -o 'cmd=2 archive=[^ ]* key=[^ ]* -> [1-9][0-9]*' "$1" || true; } | wc -l)
  [[ $fetched == "$2" && $failed == 0 ]] ||
    fail "$1: $fetched item fetches answered with 0 and $failed failed, expected $2 and 0"
  # Server processes running at once share the log: each line must reach it
  # in one write, or lines run together.
  local whole='^cmd=[0-9]+( [a-z]+=[^ ]*)* -> [0-9]+$'
  if grep -qvE "$whole" "$1"; then
    fail "$1: log lines run together or are cut: $(grep -m3 -vE "$whole" "$1")"
  fi
}

# Standing alone, with a pool of eight threads.
start_standalone --repo "$work/repo" --threads 8
url=http://127.0.0.1:$port/tollan/cgi-bin/package.pl
echo "== standalone: $standalone_clients clients x $standalone_fetches fetches"
run_load standalone "$url" "$standalone_clients" "$standalone_fetches"
expect_logged "$work/standalone.log" $((standalone_clients * standalone_fetches))

# As a CGI program under lighttpd: one process per request.
start_lighttpd_cgi "$work/repo"
echo "== lighttpd CGI: $cgi_clients clients x $cgi_fetches fetches"
run_load cgi "http://127.0.0.1:$lport/tollan/cgi-bin/package.pl" "$cgi_clients" "$cgi_fetches"
expect_logged "$work/cgi.log" $((cgi_clients * cgi_fetches))

# A record damaged in the archive after the server started (it reads
# records at each request) must fail to verify, and only that one: one
# client fetching every item once reports exactly one error.
record=/App/bin/blob16.bin
read -r datapos cdatalen < <("$pkatool" list "$work/repo/archives/demo-main.pka" |
  sed -n 's/.*name="blob16.bin".* datapos="\([0-9]*\)" cdatalen="\([0-9]*\)".*/\1 \2/p')
[[ -n ${cdatalen:-} ]] || fail "no record for $record in the archive's list"
python3 - "$work/repo/archives/demo-main.pka" $((datapos + cdatalen / 2)) <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2]))
    byte = f.read(1)
    f.seek(int(sys.argv[2]))
    f.write(bytes([byte[0] ^ 0x5A]))
PY
if timeout 120 "$pkgload" --url "$url" --product demo --clients 1 --fetches $items \
    >"$work/damaged.txt" 2>"$work/damaged.err"; then
  fail "a damaged record passed: $(cat "$work/damaged.txt")"
fi
grep -qxF "errors: 1" "$work/damaged.txt" || fail "damaged record: $(cat "$work/damaged.txt" "$work/damaged.err")"
grep -qxF "pkgload: 1 x demo-main $record: the reply payload does not verify" "$work/damaged.err" ||
  fail "damaged record not named: $(cat "$work/damaged.err")"

# The standalone server stops cleanly on SIGTERM, and no server process
# reported a memory or undefined-behaviour fault under the load.
kill -TERM "${pids[0]}"
status=0
wait "${pids[0]}" || status=$?
pids=("${pids[@]:1}")
[[ $status == 0 ]] || fail "pkgserver exited with $status: $(tail -n 20 "$work/standalone.log")"
for log in "$work/standalone.log" "$work/cgi.log"; do
  if grep -qE 'Sanitizer|runtime error' "$log"; then fail "$log: $(grep -m5 -E 'Sanitizer|runtime error' "$log")"; fi
done
echo "pkgserver_load: passed"
