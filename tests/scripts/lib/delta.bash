# Shared by the delta update scripts (sourced after lib/script.bash): the
# product they release with pkatool release, and a patch tampered with.
#
#   delta_product FOLDER   version 1.0's files in FOLDER/App: a program-like
#                          file that does not compress (app.bin) and a text
#                          file that does (doc files/data.txt: a blank in
#                          the path, which the server's log writes
#                          as %20)
#   delta_change FOLDER    version 1.1: edits inside both (bytes replaced
#                          in the program, a line changed in the text), so
#                          that each gets a patch worth sending
#   tamper FILE            changes one byte in the middle of FILE in place
#   patch_lines KEY FIELD FILE   the FIELDth word of each patch line of the
#                          manifest FILE whose path key (the rest of the
#                          line, blanks and all) is KEY

# The text file's path key, as the manifests and the run log write it, and
# as the package server's log does.
data_key="/App/doc files/data.txt"
data_escaped="/App/doc%20files/data.txt"

delta_product() {
  mkdir -p "$1/App/doc files"
  head -c 300000 /dev/urandom >"$1/App/app.bin"
  seq 1 40000 >"$1/App/doc files/data.txt"
}

delta_change() {
  head -c 64 /dev/urandom | dd of="$1/App/app.bin" bs=1 seek=150000 conv=notrunc status=none
  sed -i 's/^20000$/twenty thousand/' "$1/App/doc files/data.txt"
}

# The byte becomes another whatever it was: a fixed character could be the
# one already there.
tamper() {
  local at=$(( $(stat -c %s "$1") / 2 )) byte
  byte=$(od -An -tu1 -j "$at" -N1 "$1" | tr -d ' ')
  printf "\\x$(printf %02x $(( (byte + 1) % 256 )))" | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
}

patch_lines() {
  awk -v key="$1" -v field="$2" '$1 == "patch" {
    rest = $0
    for (i = 1; i <= 5; i++) sub(/^[^ ]* /, "", rest)
    if (rest == key) print $field
  }' "$3"
}
