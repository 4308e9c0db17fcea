# Binary patches for a demo release, made as a publisher's release makes
# them (sourced after lib/demo_product.bash, with $pkatool set):
#
#   make_delta OLD NEW KEY
#
# OLD and NEW are folders make_demo_product built (versions 1 and 2). The
# readme's patch from OLD's archive to NEW's (xdelta3, the standard form the
# installer decodes) goes to NEW/repo/patches/HH/HASH, and
# NEW/repo/archives/DEMO.psig becomes NEW's DEMO.sig in format 3 with its
# patch line, signed by KEY (a private key pkatool keygen made). Sets
# $patch_hash and $patch_file.

# delta_sha FILE: its SHA-256 in lower-case hex.
delta_sha() { sha256sum "$1" | cut -d' ' -f1; }

# delta_signature BODY KEY: the manifest's signature line over the file
# BODY: ECDSA P-256 over SHA-256, r || s in 128 lower-case hex digits.
delta_signature() {
  local body=$1 key=$2 r s parts
  openssl dgst -sha256 -sign "$key" -out "$body.der" "$body" || fail "openssl could not sign"
  mapfile -t parts < <(openssl asn1parse -inform DER -in "$body.der" |
    sed -n 's/.*INTEGER *:\([0-9A-Fa-f]*\)$/\1/p')
  (( ${#parts[@]} == 2 )) || fail "the signature is not two integers"
  r=$(printf '%64s' "${parts[0]: -64}" | tr ' ' 0 | tr 'A-F' 'a-f')
  s=$(printf '%64s' "${parts[1]: -64}" | tr ' ' 0 | tr 'A-F' 'a-f')
  printf 'signature %s%s\n' "$r" "$s"
}

make_delta() {
  local old=$1 new=$2 key=$3 repo=$2/repo files=$work/delta-files
  local patch=$work/readme.vcdiff body=$work/psig.body base target key_line length
  rm -rf "$files" "$patch"
  mkdir -p "$files"
  "$pkatool" extract "$old/$demo_code.pka" "$files/old" >/dev/null || fail "extract of $old"
  "$pkatool" extract "$new/$demo_code.pka" "$files/new" >/dev/null || fail "extract of $new"
  base=$files/old/$demo_name/readme.txt
  target=$files/new/$demo_name/readme.txt
  [[ -f $base && -f $target ]] || fail "no readme in the archives"
  xdelta3 -e -S none -A -D -s "$base" "$target" "$patch" || fail "xdelta3 failed"
  patch_hash=$(delta_sha "$patch")
  length=$(stat -c %s "$patch")
  mkdir -p "$repo/patches/${patch_hash:0:2}"
  patch_file=$repo/patches/${patch_hash:0:2}/$patch_hash
  cp "$patch" "$patch_file"
  key_line=$(grep -m1 "^file .* /$demo_name/readme.txt\$" "$repo/archives/$demo_code.sig" |
    cut -d' ' -f6-) || fail "no readme line in the manifest"
  {
    sed -n '/^signature /q; s/^orva-signature 2$/orva-signature 3/; p' "$repo/archives/$demo_code.sig"
    printf 'patch %s %s %s %s %s\n' "$(delta_sha "$base")" "$patch_hash" "$length" \
      "$(delta_sha "$target")" "$key_line"
  } >"$body"
  { cat "$body"; delta_signature "$body" "$key"; } >"$repo/archives/$demo_code.psig"
}
