#!/usr/bin/env bash
# A publisher's release, from folders to a served, signed product, through
# the real programs:
#   1. pkatool release on a product of three filesets (the main one with a
#      shortcut and a launch file through its overlay, an optional one in a
#      group, a default optional one), signed, for a running pkgserver;
#   2. the same inputs released again give byte-identical archives;
#   3. the installer installs from the offline and from the internet ".desc";
#   4. no broken installs: a client installing version 1 through a slow
#      server while version 2 is released into the same folder finishes
#      version 1 intact; the next update brings version 2, fetching only the
#      changed file;
#   5. the status page, opened in headless Chromium (screenshot kept under
#      the build folder), shows the product and the request counts; pkatool
#      prune leaves what a manifest names, reading the manifests as the
#      server does.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
require_built "$pkatool" "$pkgserver" "$build/DemoApp"
source "$(dirname "$0")/lib/pkgserver.bash"
chromium=$(command -v chromium || true)
[[ -n $chromium ]] || fail "chromium is not installed (scripts/setup.sh installs it)"

product_name="Publish Demo"
code=pubdemo
date_v1=@1704110400  # 2024-01-01 12:00:00 UTC
date_v2=@1717243200  # 2024-06-01 12:00:00 UTC

# ---- The publisher's folders: one root folder name for the three filesets,
# so they install into one folder; the main fileset carries the product's
# code (the installer records the product's folder from its root). ----
src=$work/src
mkdir -p "$src/main/$product_name" "$src/tools/$product_name/Tools" \
  "$src/docs/$product_name/Docs" "$work/keys"
cp "$build/DemoApp" "$src/main/$product_name/DemoApp"
printf 'Publish Demo, version 1\n' >"$src/main/$product_name/readme.txt"
printf 'Licensed to everyone.\n' >"$src/main/$product_name/license.txt"
for n in 1 2 3 4 5 6; do printf 'data %s\n' "$n" >"$src/main/$product_name/data$n.txt"; done
printf 'a tool\n' >"$src/tools/$product_name/Tools/tool.txt"
printf 'the guide\n' >"$src/docs/$product_name/Docs/guide.txt"
cat >"$src/main.pkl" <<'OVERLAY'
<folder name="Publish Demo">
	<file name="DemoApp" launch link permissions="493">
</folder>
OVERLAY
cat >"$src/product.txt" <<PRODUCT
# The product a publisher releases.
code: $code
name: $product_name
version: 1.0
install_name: $product_name
publisher: Orva Test Publisher
fileset: $code "main/$product_name" name="$product_name" overlay=main.pkl
fileset: $code-tools "tools/$product_name" name=Tools optional grp="Extras"
fileset: $code-docs "docs/$product_name" name=Documentation optional default grp="Extras"
PRODUCT
find "$src" -exec touch -h -d "$date_v1" {} +
"$pkatool" keygen "$work/keys/publisher" >/dev/null

# The server runs before the first release, on an empty repository: every
# reply is held 300 ms, so an install takes long enough to release during it.
site=$work/site
mkdir -p "$site/archives" "$site/products"
start_standalone --repo "$site" --delay-ms 300
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
server_log=$work/standalone.log
# The server's log from line MARK+1 on (marks come from log_mark).
log_mark() { wc -l <"$server_log"; }
log_since() { tail -n +"$(($1 + 1))" "$server_log"; }

release() {  # OUT: releases $src/product.txt into OUT, signed, for the server
  "$pkatool" release "$src/product.txt" --out "$1" --key "$work/keys/publisher.key" \
    --server "$url" --updater "$updater" >"$work/release.out" 2>&1 ||
    fail "release into $1: $(cat "$work/release.out")"
}

# ---- 1. The release ----
release "$site"
for f in archives/$code-1.0.pka archives/$code-1.0.sig archives/$code-tools-1.0.pka \
  archives/$code-docs-1.0.sig products/$code.txt offline/$code.desc offline/$code.pka \
  offline/$code.sig offline/$code-tools.pka offline/$code-docs.pka internet/$code.desc \
  internet/Updater offline/Updater; do
  [[ -f $site/$f ]] || fail "not released: $f"
done
[[ -x $site/internet/Updater && -x $site/offline/Updater ]] || fail "the installer copies are not executable"
pubkey=$(cat "$work/keys/publisher.pub")
grep -qF "listsrc=\"$url\"" "$site/internet/$code.desc" || fail "no listsrc: $(cat "$site/internet/$code.desc")"
grep -qF "pubkey=\"$pubkey\"" "$site/internet/$code.desc" || fail "the internet .desc names no key"
grep -qF "pubkey=\"$pubkey\"" "$site/offline/$code.desc" || fail "the offline .desc names no key"
"$pkatool" verify --pub "$work/keys/publisher.pub" "$site/archives/$code-1.0.pka" >/dev/null ||
  fail "the released archive does not verify"

# ---- 2. The same inputs, released again elsewhere, from a copy ----
cp -a "$src" "$work/src-copy"
src_saved=$src
src=$work/src-copy
release "$work/again"
src=$src_saved
for stem in "$code-1.0" "$code-tools-1.0" "$code-docs-1.0"; do
  cmp -s "$site/archives/$stem.pka" "$work/again/archives/$stem.pka" ||
    fail "a second release of the same inputs differs: $stem.pka"
done

# ---- 3. Installs from the offline and from the internet .desc ----
home=$(hermetic offline)
quiet "$home" --quiet --no-start --log "$work/offline.log" "$site/offline/$code.desc"
expect_status 0 "install from the offline .desc"
app=$home/.local/opt/$product_name
for f in DemoApp readme.txt license.txt data6.txt Docs/guide.txt; do
  [[ -f $app/$f ]] || fail "offline install: no $f in $(ls -R "$home/.local/opt")"
done
[[ ! -e $app/Tools ]] || fail "offline install: the optional Tools were placed"
[[ -x $app/DemoApp ]] || fail "offline install: DemoApp is not executable"
grep -q " verified $code (sequence [0-9]*)$" "$work/offline.log" ||
  fail "offline install not verified: $(cat "$work/offline.log")"
grep -rqs "DemoApp" "$home/.local/share/applications" || fail "offline install: no shortcut"
grep -qs "$code" "$(sandbox_of "$home")/inet_registry" || fail "offline install: not recorded"

home=$(hermetic internet)
mark=$(log_mark)
quiet "$home" --quiet --no-start --components "$code,$code-tools" --log "$work/internet.log" \
  "$site/internet/$code.desc"
expect_status 0 "install from the internet .desc"
app=$home/.local/opt/$product_name
for f in DemoApp readme.txt Tools/tool.txt; do
  [[ -f $app/$f ]] || fail "internet install: no $f in $(ls -R "$home/.local/opt")"
done
requests=$(log_since "$mark")
grep -q "^cmd=1 product=$code -> 0$" <<<"$requests" || fail "no list request: $requests"
grep -q "^cmd=3 archive=$code-1.0 -> 0$" <<<"$requests" || fail "no signature request"
grep -q "^cmd=2 archive=$code-1.0 key=/Publish%20Demo/readme.txt -> 0$" <<<"$requests" ||
  fail "no item request: $requests"
grep -rqs "DemoApp" "$home/.local/share/applications" || fail "internet install: no shortcut"

# ---- 4. No broken installs while version 2 is released ----
# The client is held (SIGSTOP) once it has fetched its list and its first
# item, version 2 is released into the same folder, and the client goes on
# (SIGCONT): what it fetches from then on is served while version 2 is in
# place, whatever the machine's speed.
home=$(hermetic during)
mark=$(log_mark)
use_home "$home"
"${home_env[@]}" timeout 120 "$updater" --quiet --no-start \
  --log "$work/during.log" "$site/internet/$code.desc" </dev/null >"$work/during.out" 2>&1 &
client=$!
pids+=("$client")
for _ in $(seq 300); do
  log_since "$mark" | grep -q "^cmd=2 archive=$code-1.0 " && break
  sleep 0.05
done
log_since "$mark" | grep -q "^cmd=2 archive=$code-1.0 " || fail "the client fetched no item"
installer=$(ps -o pid= --ppid "$client" | tr -d ' ')
[[ -n $installer ]] || fail "the installer process is not running"
pids+=("$installer")
kill -STOP "$installer"
# Version 2 changes the readme only.
printf 'Publish Demo, version 2, with more words\n' >"$src/main/$product_name/readme.txt"
touch -d "$date_v2" "$src/main/$product_name/readme.txt"
sed -i 's/^version: 1.0$/version: 1.1/' "$src/product.txt"
release "$site"
released_at=$(log_mark)
kill -CONT "$installer"
set +e
wait "$client"
status=$?
set -e
[[ $status -eq 0 ]] || fail "the install during the release failed ($status): $(cat "$work/during.out" "$work/during.log")"
app=$home/.local/opt/$product_name
grep -qx 'Publish Demo, version 1' "$app/readme.txt" || fail "the install during the release is not version 1"
# Items of version 1 were still fetched, and served, after version 2 was in place.
log_since "$released_at" | grep -q "^cmd=2 archive=$code-1.0 .* -> 0$" ||
  fail "no version 1 item was fetched after the release:
$(log_since "$mark")"
if log_since "$mark" | grep "^cmd=2 " | grep -qv -- "-> 0$"; then
  fail "an item request failed: $(log_since "$mark")"
fi
[[ -f $site/archives/$code-1.0.pka && -f $site/archives/$code-1.1.pka ]] ||
  fail "both versions' archives should stand: $(ls "$site/archives")"
grep -qx "archive: $code-1.1" "$site/products/$code.txt" || fail "the manifest names no 1.1"

# The next update brings version 2 and fetches only the changed file.
printf '<product code="%s" name="%s" listsrc="%s">\r\n</product>\r\n' "$code" "$product_name" \
  "$url" >"$work/update.pkl"
mark=$(log_mark)
quiet "$home" --quiet --no-start --log "$work/update.log" "$work/update.pkl"
expect_status 0 "update to version 2"
grep -qx 'Publish Demo, version 2, with more words' "$app/readme.txt" || fail "not updated to version 2:
$(head -30 "$work/update.log"; cat "$(sandbox_of "$home")/inet_registry")
$(log_since "$mark")"
items=$(log_since "$mark" | grep "^cmd=2 " || true)
[[ $items == "cmd=2 archive=$code-1.1 key=/Publish%20Demo/readme.txt -> 0" ]] ||
  fail "the update should fetch the readme only, it fetched:
$items"
grep -qx 'version=16842752' "$(sandbox_of "$home")/inet_registry" || fail "version 1.1 not recorded:
$(cat "$(sandbox_of "$home")/inet_registry")"

# ---- 5. The status page in headless Chromium ----
shots=$build/screenshots
mkdir -p "$shots"
rm -f "$shots/pkgserver_status.png"
chrome() {
  timeout 90 "$chromium" --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/chromium" "$@" 2>>"$work/chromium.log"
}
chrome --screenshot="$shots/pkgserver_status.png" --window-size=1000,1100 "http://127.0.0.1:$port/" \
  >/dev/null || fail "chromium made no screenshot: $(cat "$work/chromium.log")"
[[ -s $shots/pkgserver_status.png ]] || fail "no screenshot: $(cat "$work/chromium.log")"
dom=$(chrome --dump-dom "http://127.0.0.1:$port/") || fail "chromium dumped no page"
for text in "<h1>pkgserver status</h1>" "$product_name <small>($code, version 1.1)</small>" \
  "<td>$code-1.1</td>" "<td>yes</td>" "<td>2 (file record)</td><td>0 OK</td>" \
  "<td>1 (product list)</td><td>0 OK</td>"; do
  grep -qF -- "$text" <<<"$dom" || fail "the status page lacks '$text':
$dom"
done
metrics=$(curl -s "http://127.0.0.1:$port/metrics")
grep -q '^pkgserver_requests_total{command="2",result="0"} [1-9][0-9]*$' <<<"$metrics" ||
  fail "no item count in the metrics: $metrics"

# A manifest written by hand, with a blank before the colon, still serves
# an older archive: the server reads it, and so must the prune below.
cat >"$site/products/old.txt" <<MANIFEST
code: $code-old
name: Old Documentation
version: 1.0
archive : $code-docs-1.0 optional
MANIFEST

# SIGHUP loads the repository again and keeps the server running.
loads() { curl -s "http://127.0.0.1:$port/metrics" | sed -n 's/^pkgserver_repository_loads_total //p'; }
before=$(loads)
kill -HUP "${pids[0]}"
for _ in $(seq 50); do
  [[ $(loads) -gt $before ]] && break
  sleep 0.1
done
[[ $(loads) -eq $((before + 1)) ]] || fail "SIGHUP did not load the repository once: $before, then $(loads)"
status=$(curl -s "http://127.0.0.1:$port/")
grep -qF "($code-old, version 1.0)" <<<"$status" || fail "the hand-written manifest is not served: $status"

# Pruning to the newest release keeps what the manifests name, read as the
# server reads them.
"$pkatool" prune "$site" --keep 1 >"$work/prune.out"
[[ ! -e $site/archives/$code-1.0.pka && -f $site/archives/$code-1.1.pka ]] ||
  fail "prune: $(cat "$work/prune.out"; ls "$site/archives")"
[[ -f $site/archives/$code-docs-1.0.pka && ! -e $site/archives/$code-tools-1.0.pka ]] ||
  fail "prune and the server read the manifests differently: $(cat "$work/prune.out"; ls "$site/archives")"
echo "ok"
