#!/usr/bin/env bash
# The choice page of a product description made by pkatool, driven as a
# person would in text mode: the instruction, the location sentence, the size
# and the action button; Custom Install shows the component tree with the
# ticks of the defaults, and ticks change the selection and the size; Easy
# Install puts the defaults back. A product without optional filesets offers
# no choice of components.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
[[ -x $pkatool ]] || fail "not built: $pkatool"

home=$(hermetic choice)
dist=$work/dist
mkdir -p "$dist" "$work/src/demo/Demo" "$work/src/docs/Demo" "$work/src/samples/Demo"
head -c 3072 /dev/zero >"$work/src/demo/Demo/demo.bin"
head -c 1024 /dev/zero >"$work/src/docs/Demo/readme.txt"
head -c 2097152 /dev/zero >"$work/src/samples/Demo/samples.bin"
for code in demo docs samples; do
  "$pkatool" pack "$work/src/$code/Demo" -o "$dist/$code.pka" --code "$code" --name "${code^}" \
    --version 1.0 >/dev/null
done
"$pkatool" desc -o "$dist/demo.desc" --code demo --name "Demo Product" --version 1.0 \
  "$dist/demo.pka" "$dist/docs.pka" --optional --grp 'Extras\Help' \
  "$dist/samples.pka" --optional --default --grp Extras >/dev/null

# expect_block OUTPUT LINE...: the lines follow each other in OUTPUT.
expect_block() {
  local output=$1 block
  shift
  block=$(printf '%s\n' "$@")
  [[ $output == *"$block"* ]] || fail "missing lines:
$block
in:
$output"
}

programs=$home/.local/opt/
sentence="The directory \"Demo\" will be created in the directory \"$programs\"."

# Easy Install: the demo and the default samples (2 MiB + 3 KiB).
run_updater "$home" 'Exit\n' "$dist/demo.desc"
expect_line "$out" "[Easy Install]"
expect_line "$out" 'Click the "Install" button to install Demo Product.'
expect_line "$out" "Install Location (for all users)"
expect_line "$out" "$sentence"
expect_line "$out" "Approximate space required: 2.0M"
expect_line "$out" "Type one of: Easy Install, Custom Install, Choose..., Install, Exit"
expect_no_line "$out" "Select the components to install:"
[[ $status -eq 0 ]] || fail "easy install: status $status"

# Custom Install: the tree with the defaults ticked; a group ticks all its
# leaves; the size follows the ticks; Easy Install puts the defaults back.
run_updater "$home" 'Custom Install\nuntick Extras\\Samples\ntick Extras\\Help\nEasy Install\nExit\n' \
  "$dist/demo.desc"
expect_block "$out" "> Custom Install" "[Custom Install]" "Select the components to install:" \
  "[-] Extras" "  [ ] Help" "    [ ] Docs" "  [x] Samples"
expect_block "$out" "> untick Extras\\Samples" "[ ] Extras" "  [ ] Help" "    [ ] Docs" \
  "  [ ] Samples" "Approximate space required: 3K"
expect_block "$out" "> tick Extras\\Help" "[-] Extras" "  [x] Help" "    [x] Docs" "  [ ] Samples" \
  "Approximate space required: 4K"
expect_block "$out" "> Easy Install" "[Easy Install]" \
  'Click the "Install" button to install Demo Product.' "Approximate space required: 2.0M"
[[ $status -eq 0 ]] || fail "custom install: status $status"

# The action button starts the pass (the end-to-end script follows it).
run_updater "$home" 'Install\nExit\n' "$dist/demo.desc"
expect_no_line "$out" "Not understood: Install"
expect_line "$out" "Demo Product was successfully installed!"
[[ $status -eq 0 ]] || fail "install: status $status"

# Without optional filesets: no pop-up, no tree.
"$pkatool" desc -o "$dist/plain.desc" --code demo --name "Demo Product" --version 1.0 \
  "$dist/demo.pka" >/dev/null
mkdir -p "$work/plain"
mv "$dist/plain.desc" "$work/plain/demo.desc"
cp "$dist/demo.pka" "$work/plain/"
run_updater "$home" 'Exit\n' "$work/plain/demo.desc"
expect_no_line "$out" "[Easy Install]"
expect_line "$out" 'Click the "Install" button to install Demo Product.'
expect_line "$out" "$sentence"
expect_line "$out" "Approximate space required: 3K"
expect_line "$out" "Type one of: Choose..., Install, Exit"
[[ $status -eq 0 ]] || fail "plain product: status $status"
echo "ok"
