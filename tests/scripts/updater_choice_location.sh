#!/usr/bin/env bash
# The install location on the choice page, driven as a person would in text
# mode: Choose... to a folder no file can be written in says so and disables
# Install, another folder enables it again; a location on a filesystem too
# small for the product says there is not enough room, and one that fills up
# before Install says so too; --location naming a
# missing folder proposes that folder; with no recorded
# install and no program files folder the proposal is the root of the system
# drive, named in the drive form of the sentence.
#
# Filesystems are mounted (tmpfs) only when the script runs as root on a
# machine that allows it; a case that needs one is skipped otherwise, with the
# reason printed.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
[[ -x $pkatool ]] || fail "not built: $pkatool"

# Filesystems this script mounts, unmounted at exit before the scratch
# folder goes.
mounts=()
unmount_all() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
}
at_exit+=(unmount_all)
# expect_block OUTPUT LINE...: the lines follow each other in OUTPUT.
expect_block() {
  local block
  block=$(printf '%s\n' "${@:2}")
  [[ $1 == *"$block"* ]] || fail "missing lines:
$block
in:
$1"
}
mount_tmpfs() {  # DIR OPTIONS
  mkdir -p "$1"
  mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null || return 1
  mounts+=("$1")
}
# Root may mount (unless the machine refuses it); root also writes in folders
# without write permission, so only a read-only mount stops it.
as_root=false
if [[ $(id -u) -eq 0 ]] && mount_tmpfs "$work/probe-mount" size=64k; then
  as_root=true
fi
root_cannot_mount=false
[[ $(id -u) -eq 0 ]] && ! $as_root && root_cannot_mount=true

dist=$work/dist
mkdir -p "$dist" "$work/src/Demo"
head -c 1048576 /dev/zero >"$work/src/Demo/demo.bin"
"$pkatool" pack "$work/src/Demo" -o "$dist/demo.pka" --code demo --name Demo --version 1.0 >/dev/null
"$pkatool" desc -o "$dist/demo.desc" --code demo --name "Demo Product" --version 1.0 \
  "$dist/demo.pka" >/dev/null

not_writable='Demo Product can not be installed in the selected location, because you are not able to write files there.'
actions_without_install="Type one of: Choose..., Exit"
actions_with_install="Type one of: Choose..., Install, Exit"

# A folder no file can be written in: read-only for everyone as root (a
# read-only mount), without write permission otherwise.
home=$(hermetic location)
readonly_dir=$work/readonly
if $as_root; then
  mount_tmpfs "$readonly_dir" ro,size=64k || fail "mounting a read-only tmpfs"
else
  mkdir -p "$readonly_dir"
  chmod 555 "$readonly_dir"
fi
writable_dir=$work/writable
mkdir -p "$writable_dir"
if $root_cannot_mount; then
  echo "skipped: a read-only folder (root writes anywhere, and this machine refuses mounts)"
else
  run_updater "$home" "Choose...\n$readonly_dir\nInstall\nChoose...\n$writable_dir\nExit\n" \
    "$dist/demo.desc"
  expect_line "$out" "Please select a folder to install into."
  expect_line "$out" "$not_writable"
  expect_line "$out" "$actions_without_install"
  expect_line "$out" "Not understood: Install"  # the disabled button cannot be pressed
  expect_line "$out" "The directory \"Demo\" will be created in the directory \"$writable_dir/\"."
  [[ $(grep -cxF "$actions_with_install" <<<"$out") -eq 2 ]] || fail "Install not enabled again:
$out"
  [[ $status -eq 0 ]] || fail "read-only folder: status $status"
fi

# A filesystem too small for the product's 1 MiB.
if $as_root; then
  small=$work/small
  mount_tmpfs "$small" size=64k || fail "mounting a small tmpfs"
  run_updater "$home" "Choose...\n$small\nExit\n" "$dist/demo.desc"
  expect_line "$out" "Demo Product can not be installed on \"$small/\", because there is not enough room."
  expect_line "$out" "Approximate space required: 1024K"
  expect_line "$out" "$actions_without_install"
  [[ $status -eq 0 ]] || fail "small filesystem: status $status"

  # The filesystem fills up after the check, before Install is pressed: the
  # pass says there is not enough room on the location's drive, not that
  # the file could not be unpacked.
  filling=$work/filling
  mount_tmpfs "$filling" size=2m || fail "mounting a tmpfs to fill"
  start_fed_updater "$home" --location "$filling" "$dist/demo.desc"
  wait_for_output "$actions_with_install"
  head -c 1900k /dev/zero >"$filling/filler" 2>/dev/null || true
  feed_line Install
  for _ in $(seq 300); do
    grep -q "^Type one of: .*Again" "$work/out" && break
    sleep 0.1
  done
  feed_line Exit
  finish_fed_updater
  expect_line "$out" "There is not enough room on \"$filling/\" for the file \"demo.bin\"."
  [[ $out != *"Failed to unpack"* ]] || fail "a full disk told as a failure to unpack:
$out"
  [[ ! -e $filling/Demo ]] || fail "the failed pass left the product folder: $(ls -R "$filling")"
else
  echo "skipped: a location on a small filesystem (mounting a tmpfs needs root, and a machine that allows it)"
fi

# Choose... to a folder that does not exist yet, one level or nested: it is
# taken (not refused) and proposed; the folders made for it go again when the
# run ends without installing, or when another folder is chosen, and stay,
# holding the product, when Install runs.
# A home of its own, so that the install recorded here proposes nothing later.
typed_home=$(hermetic typed)
typed=$work/typed/new/place
for folder in "$work/typed" "$typed"; do
  run_updater "$typed_home" "Choose...\n$folder\nExit\n" "$dist/demo.desc"
  expect_line "$out" "The directory \"Demo\" will be created in the directory \"$folder/\"."
  expect_line "$out" "$actions_with_install"
  expect_no_line "$out" "Folder already exists, or can not be created"
  [[ ! -e $work/typed ]] || fail "the typed folder outlived an Exit: $(ls -R "$work/typed")"
  [[ $status -eq 0 ]] || fail "typed folder $folder, Exit: status $status"
done
run_updater "$typed_home" "Choose...\n$typed\nChoose...\n$writable_dir\nExit\n" "$dist/demo.desc"
[[ ! -e $work/typed ]] || fail "the typed folder outlived another choice: $(ls -R "$work/typed")"
run_updater "$typed_home" "Choose...\n$typed\nInstall\nExit\n" "$dist/demo.desc"
[[ -f $typed/Demo/demo.bin ]] || fail "not installed in the typed folder:
$out"
[[ $status -eq 0 ]] || fail "typed nested folder, Install: status $status"

# --location naming a folder that does not exist yet: the page proposes it
# (made for the run), with Install enabled, instead of the default.
missing=$work/new/place
run_updater "$home" 'Exit\n' --location "$missing" "$dist/demo.desc"
expect_line "$out" "The directory \"Demo\" will be created in the directory \"$missing/\"."
expect_line "$out" "$actions_with_install"
[[ $status -eq 0 ]] || fail "missing --location: status $status"

# While the page waits, neither a --location folder nor a typed one exists
# yet: only Install makes it, so that an Exit has nothing to take away.
start_fed_updater "$(hermetic waiting)" --location "$work/waiting" "$dist/demo.desc"
wait_for_output "The directory \"Demo\" will be created in the directory \"$work/waiting/\"."
[[ ! -e $work/waiting ]] || fail "the --location folder was made before Install"
feed_line "Choose..."
feed_line "$work/typed-waiting"
wait_for_output "The directory \"Demo\" will be created in the directory \"$work/typed-waiting/\"."
[[ ! -e $work/typed-waiting ]] || fail "the typed folder was made before Install"
feed_line "Exit"
finish_fed_updater
[[ $status -eq 0 ]] || fail "a location waiting for Install, Exit: status $status"

# No recorded install and no program files folder (an empty value in the
# registry stand-in): the proposal is the root of the system folder's drive.
# As root HOME is a filesystem of its own, so that root is HOME itself and
# the check writes nowhere else; otherwise it is the root of the machine's
# filesystem, shown as the folder the chooser starts at.
if $root_cannot_mount; then
  echo "skipped: the proposal at the root of the system drive (root would probe the machine's own root)"
else
  if $as_root; then
    drive_home=$work/drive
    mount_tmpfs "$drive_home" size=4m || fail "mounting a tmpfs for HOME"
    mkdir -p "$drive_home/tmp"
    root_expected=$drive_home/
  else
    drive_home=$(hermetic drive)
    root_expected=$(df --output=target "$drive_home" | tail -1)
    [[ $root_expected == / ]] || root_expected=$root_expected/
  fi
  mkdir -p "$drive_home/.config/orva"
  printf '[HKLM\\Software\\Microsoft\\Windows\\CurrentVersion]\nProgramFilesDir=\n' \
    >"$drive_home/.config/orva/registry.ini"
  run_updater "$drive_home" 'Choose...\n\nExit\n' "$dist/demo.desc"
  expect_block "$out" "> Choose..." "Please select a folder to install into." "$root_expected"
  if $as_root; then
    expect_line "$out" "The directory \"Demo\" will be created on the drive \"$root_expected\"."
    expect_line "$out" "$actions_with_install"
  else
    echo "skipped: the drive form of the sentence at the root of this machine (not writable without root)"
  fi
  [[ $status -eq 0 ]] || fail "system drive root: status $status"
fi
echo "ok"
