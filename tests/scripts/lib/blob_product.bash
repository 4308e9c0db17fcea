# A signed product of one incompressible file, and a copy of it changed so
# that only the publisher's signature can tell: three bytes of the data
# change in place by +1, -2, +1, so the record's checksum, the lengths, the
# dates (the file keeps its creation date) and so the whole list stay the
# same.
#
#   make_blob_pair DIR KEY
#
# signs with KEY (NAME.key; NAME.pub is named in the descriptions) and
# writes DIR/blob and DIR/blob-tampered, each with blob.desc, BLOB.pka and
# the genuine archive's BLOB.sig. Checks that the two lists are the same and
# the archives are not. Needs $pkatool and fail().

make_blob_pair() {
  local dir=$1 key=$2
  local stage="$dir/blob-stage/Blob Product" pub
  pub=$(cat "${key%.key}.pub") || fail "no public key beside $key"
  mkdir -p "$stage" "$dir/blob" "$dir/blob-tampered"
  python3 - "$stage/blob.bin" <<'PY'
import random, sys
rng = random.Random(7)
open(sys.argv[1], "wb").write(bytes(rng.randrange(256) for _ in range(8192)))
PY
  _pack_blob "$stage" "$dir/blob" "$pub"
  python3 - "$stage/blob.bin" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    data = bytearray(f.read())
    k = next(i for i in range(100, 8000) if data[i] < 255 and data[i + 1] >= 2 and data[i + 2] < 255)
    data[k] += 1; data[k + 1] -= 2; data[k + 2] += 1
    f.seek(k)
    f.write(data[k:k + 3])
PY
  _pack_blob "$stage" "$dir/blob-tampered" "$pub"
  "$pkatool" sign --key "$key" --sequence 1 --product-name "Blob Product" "$dir/blob/BLOB.pka" >/dev/null || fail "sign the blob"
  cp "$dir/blob/BLOB.sig" "$dir/blob-tampered/"
  cmp -s <("$pkatool" list "$dir/blob/BLOB.pka") <("$pkatool" list "$dir/blob-tampered/BLOB.pka") ||
    fail "the tampered archive's list differs: the signature would not be the only witness"
  cmp -s "$dir/blob/BLOB.pka" "$dir/blob-tampered/BLOB.pka" && fail "the data was not changed"
  return 0
}

_pack_blob() {  # STAGE OUT PUBKEY
  touch -d @1704110400 "$1/blob.bin" "$1"
  "$pkatool" pack "$1" -o "$2/BLOB.pka" --code BLOB --name Blob --version 1.0 >/dev/null ||
    fail "pack the blob"
  "$pkatool" desc -o "$2/blob.desc" --code BLOB --name "Blob Product" --version 1.0 \
    --internet no "$2/BLOB.pka" >/dev/null || fail "describe the blob"
  sed -i "0,/<product /s|<product |<product pubkey=\"$3\" |" "$2/blob.desc"
}
