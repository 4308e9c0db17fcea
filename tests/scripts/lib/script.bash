# The start every whole-program test script shares. Each script begins
#   set -euo pipefail
#   source "$(dirname "$0")/lib/script.bash"
# and gets: $root (the repository), $script_name, $build (the build folder of
# the Linux programs, ORVA_BUILD or build/asan, absolute), fail(), tool
# checks, a scratch folder $scratch with $work inside it, and one clean-up
# at exit. A script adds to the clean-up (at_exit, pids) and to what a
# failure leaves behind (on_failure); it never sets a trap of its own, which
# would drop the library's.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
script_name=$(basename "$0" .sh)
# Absolute once: scripts change folders, and a relative ORVA_BUILD would
# then name another folder (the libraries sourced later see it absolute too).
[[ -z ${ORVA_BUILD:-} ]] || ORVA_BUILD=$(realpath -m -- "$ORVA_BUILD")
build=${ORVA_BUILD:-$root/build/asan}

# Commands fail() runs before it ends the script (a screenshot of the
# screen as it was), each as a string.
on_failure=()
# fail TEXT: ends the script as failed with TEXT.
fail() {
  echo "$script_name: FAILED: $*" >&2
  local hook
  for hook in "${on_failure[@]}"; do eval "$hook" || true; done
  exit 1
}

# Under set -e a failing command ends the script; this names it, so that an
# end without a word from fail() still says where and why. A part that runs
# with set +e tests statuses itself and is left alone.
script_error() {
  local status=$1 line=$2 command=$3
  [[ $- == *e* ]] || return 0
  echo "$script_name: FAILED: line $line: $command (status $status)" >&2
  local hook
  for hook in "${on_failure[@]}"; do eval "$hook" || true; done
}
trap 'script_error $? "$LINENO" "$BASH_COMMAND"' ERR

# require_tools TOOL...: each is installed, else the script fails:
# scripts/setup.sh installs every one, so a missing tool is a broken set-up
# and the check fails rather than passing unseen.
require_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
  done
}

# require_built FILE...: each is a built program, else the script fails.
require_built() {
  local file
  for file; do
    [[ -f $file && -x $file ]] || fail "not built: $file"
  done
}

# The scratch folder: everything a run writes goes under it, and it goes at
# exit. $work is the folder the scripts write in; a Wine prefix sits beside
# it.
scratch=$(mktemp -d "/tmp/orva-$script_name-XXXXXX")
work=$scratch/work
mkdir -p "$work"

# Background programs the script starts go into pids: they are stopped
# first at exit. Further clean-up commands go into at_exit as strings and
# run after that, the last added first (the Wine server before the display
# it draws on).
pids=()
at_exit=()
script_cleanup() {
  local status=$? pid i
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for ((i = ${#at_exit[@]} - 1; i >= 0; i--)); do eval "${at_exit[i]}"; done
  # A case may leave a folder read-only; it goes all the same.
  chmod -R u+w "$scratch" 2>/dev/null
  rm -rf "$scratch"
  exit "$status"
}
trap script_cleanup EXIT

# wait_for COMMAND...: waits up to 60 s until COMMAND succeeds (its error
# output is dropped); status 1 when it never does.
wait_for() {
  for _ in $(seq 120); do
    "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

# use_home HOME: sets the array home_env to the command that runs a program
# as on a fresh machine: HOME in the scratch folder, no XDG_* folders of the
# caller's, TMPDIR inside HOME, and no locale variables, so that the
# installer speaks English whatever the caller's language (a script sets
# LANG after "${home_env[@]}" to try another). "${home_env[@]}" PROGRAM ARGS... & leaves
# in $! the program itself (env replaces itself with it), so that a signal
# sent to $! reaches the program.
use_home() {
  home_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME
    -u XDG_STATE_HOME -u LC_ALL -u LC_MESSAGES -u LANG HOME="$1" TMPDIR="$1/tmp")
}

# free_port (tests/scripts/lib/ports.bash).
source "$(dirname "${BASH_SOURCE[0]}")/ports.bash"
