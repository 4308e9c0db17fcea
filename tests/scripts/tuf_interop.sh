#!/usr/bin/env bash
# Signed release metadata against clients and writers of another make, both
# ways:
#   1. the metadata pkatool writes for a release (root init with three root
#      keys and a threshold of two, metadata, a re-signed timestamp, then a
#      root rotation that revokes a root key and the targets key) is accepted
#      by tuf-js's Updater, which follows the root chain from the first root
#      and fetches the targets over http from a local server, with our
#      custom data on them; a changed targets file is refused by it and by
#      pkatool verify-metadata;
#   2. metadata written with @tufjs/models (keys and signatures from node's
#      crypto, a root rotation) is accepted by pkatool verify-metadata, the
#      installer's own verifier; a broken signature on the rotation is
#      refused.
# tuf-js and @tufjs/models are installed by npm into the scratch folder.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
pkatool=$build/pkatool
require_built "$pkatool"
require_tools node npm python3
data=$root/tests/scripts/data/tuf

echo "tuf_interop: installing tuf-js and @tufjs/models"
npm install --prefix "$work/npm" --no-audit --no-fund --loglevel=error \
  tuf-js@3 @tufjs/models@3 >/dev/null || fail "npm could not install tuf-js and @tufjs/models"
export NODE_PATH=$work/npm/node_modules

# ---- 1. pkatool's metadata, read by tuf-js. ----
cd "$work"
mkdir -p src/main/App keys
printf 'interop\n' >src/main/App/readme.txt
cat >src/product.txt <<'PRODUCT'
code: interop
name: Interop Demo
version: 1.0
publisher: Orva Test Publisher
fileset: interop "main/App" name="Interop Demo"
PRODUCT
for key in root1 root2 root3 targets targets2 online; do "$pkatool" keygen "keys/$key" >/dev/null; done
"$pkatool" release src/product.txt --out rel --key keys/root1.key --sequence 5 >/dev/null
"$pkatool" root init --keys keys/root1.key,keys/root2.key,keys/root3.pub --threshold 2 \
  --targets-key keys/targets.key --timestamp-key keys/online.key --expires 365d rel >/dev/null
"$pkatool" metadata --targets-key keys/targets.key --timestamp-key keys/online.key --sequence 7 rel >/dev/null
"$pkatool" timestamp --key keys/online.key --expires 2d rel >/dev/null
# Root 2 revokes root key 1 and the targets key; the release is signed again.
"$pkatool" root rotate --old-keys keys/root1.key,keys/root2.key --keys keys/root2.key,keys/root3.key \
  --targets-key keys/targets2.key rel >/dev/null
"$pkatool" metadata --targets-key keys/targets2.key --timestamp-key keys/online.key rel >/dev/null
[[ -f rel/metadata/2.root.json ]] || fail "pkatool root rotate wrote no 2.root.json"
"$pkatool" verify-metadata --root rel/metadata/1.root.json rel >/dev/null ||
  fail "pkatool verify-metadata refuses pkatool's own metadata"

# A changed targets file in a copy of the release.
cp -r rel rel-changed
sed -i 's/"sequence":5/"sequence":6/' rel-changed/metadata/targets.json
cmp -s rel/metadata/targets.json rel-changed/metadata/targets.json && fail "the targets file did not change"

python3 -u -m http.server 0 --bind 127.0.0.1 -d "$work" >"$work/http.log" 2>&1 &
pids+=($!)
wait_for grep -q 'port [0-9]' "$work/http.log" || fail "the http server did not start"
port=$(grep -o 'port [0-9]*' "$work/http.log" | head -n 1 | cut -d' ' -f2)

# refresh NAME: tuf-js from the first root over the release folder NAME.
refresh() {
  rm -rf "$work/client-$1"
  mkdir -p "$work/client-$1/metadata" "$work/client-$1/targets"
  cp rel/metadata/1.root.json "$work/client-$1/metadata/root.json"
  node "$data/refresh.js" "http://127.0.0.1:$port/$1" "$work/client-$1/metadata" \
    "$work/client-$1/targets" archives/interop-1.0.sig products/interop.txt
}
out=$(refresh rel 2>&1) || fail "tuf-js refused pkatool's metadata: $out"
grep -qx 'fetched archives/interop-1.0.sig {"fileset":"interop","sequence":5,"version":"01000000"}' <<<"$out" ||
  fail "tuf-js did not fetch the fileset's manifest with its custom data: $out"
grep -qx 'fetched products/interop.txt {"product":"interop","sequence":7}' <<<"$out" ||
  fail "tuf-js did not fetch the product manifest with its release sequence: $out"
cmp -s "$work/client-rel/metadata/root.json" rel/metadata/2.root.json ||
  fail "tuf-js did not follow the root rotation"
out=$(refresh rel-changed 2>&1) && fail "tuf-js accepted a changed targets file: $out"
grep -q 'tuf-js refused' <<<"$out" || fail "tuf-js failed otherwise than by refusing: $out"
out=$("$pkatool" verify-metadata --root rel/metadata/1.root.json rel-changed 2>&1) &&
  fail "pkatool verify-metadata accepted a changed targets file: $out"
grep -q 'FAILED The release metadata "targets.json" is not the one "snapshot.json" names' <<<"$out" ||
  fail "pkatool verify-metadata refused a changed targets file for another reason: $out"

# ---- 2. @tufjs/models's metadata, read by our verifier. ----
mkdir -p models
cp -r rel/archives rel/products models/
node "$data/make.js" models \
  '[["archives/interop-1.0.sig",{"fileset":"interop","version":"01000000","sequence":5}],
    ["products/interop.txt",{"product":"interop","sequence":7}]]' || fail "@tufjs/models wrote no metadata"
out=$("$pkatool" verify-metadata --root models/metadata/1.root.json models 2>&1) ||
  fail "pkatool verify-metadata refused metadata written with @tufjs/models: $out"
grep -q 'is valid: root version 2, targets version 1' <<<"$out" ||
  fail "pkatool verify-metadata did not follow the root rotation written with @tufjs/models: $out"

# The rotation with its new key's signature broken: no longer signed by
# enough of its own root keys.
cp -r models models-broken
node -e '
  const fs = require("fs");
  const file = process.argv[1];
  const root = JSON.parse(fs.readFileSync(file));
  const last = root.signatures[root.signatures.length - 1];
  last.sig = last.sig.slice(0, -2) + (last.sig.endsWith("00") ? "01" : "00");
  fs.writeFileSync(file, JSON.stringify(root));
' models-broken/metadata/2.root.json
out=$("$pkatool" verify-metadata --root models/metadata/1.root.json models-broken 2>&1) &&
  fail "pkatool verify-metadata accepted a root rotation with a broken signature: $out"
grep -q 'FAILED The release metadata "2.root.json" is not signed by enough' <<<"$out" ||
  fail "pkatool verify-metadata refused the broken rotation for another reason: $out"

echo "tuf_interop: passed"
