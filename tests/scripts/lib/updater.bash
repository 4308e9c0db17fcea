# Shared by the scripts that drive the Linux installer as a person would:
# a hermetic HOME, the built programs, and helpers to run and check.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# The build folder as an absolute path, once: scripts change folders, and a
# relative ORVA_BUILD would then name another folder (the libraries sourced
# after this one see it absolute too).
[[ -z ${ORVA_BUILD:-} ]] || ORVA_BUILD=$(realpath -m -- "$ORVA_BUILD")
build=${ORVA_BUILD:-$root/build/asan}
updater=$build/Updater
pkatool=$build/pkatool
if [[ ! -x $updater ]]; then
  echo "not built: $updater" >&2
  exit 1
fi
work=$(mktemp -d /tmp/orva-script-XXXXXX)
source "$root/tests/scripts/lib/tree_state.bash"

# A fresh machine: HOME in the scratch folder, no XDG_* folders, TMPDIR inside.
hermetic() {
  local home=$work/home-$1
  mkdir -p "$home/tmp"
  echo "$home"
}

# run_updater HOME INPUT [ARGS...]: runs the installer with INPUT lines on
# stdin; leaves its output in $out and its exit status in $status.
run_updater() {
  local home=$1 input=$2
  shift 2
  set +e
  printf '%b' "$input" | env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR \
    -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$home" TMPDIR="$home/tmp" \
    timeout 60 "$updater" "$@" >"$work/out" 2>&1
  status=$?
  set -e
  out=$(cat "$work/out")
}

# start_fed_updater HOME ARGS...: starts the installer in the background
# with its input from a pipe that feed_line writes to; its output goes to
# $work/out. finish_fed_updater ends the input, waits, and leaves $out and
# $status as run_updater does.
start_fed_updater() {
  local home=$1
  shift
  rm -f "$work/input"
  mkfifo "$work/input"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME \
    -u XDG_STATE_HOME HOME="$home" TMPDIR="$home/tmp" \
    timeout 120 "$updater" "$@" <"$work/input" >"$work/out" 2>&1 &
  fed_pid=$!
  exec {feed}>"$work/input"
}
feed_line() { echo "$1" >&"$feed"; }
# wait_for_output TEXT: waits up to 30 s for a line of the output that
# equals TEXT; fails the script when none comes.
wait_for_output() {
  for _ in $(seq 300); do
    grep -qxF -- "$1" "$work/out" && return 0
    sleep 0.1
  done
  fail "no line '$1' in: $(cat "$work/out")"
}
finish_fed_updater() {
  exec {feed}>&-
  set +e
  wait "$fed_pid"
  status=$?
  set -e
  out=$(cat "$work/out")
}

# write_update_list FILE: an update list of one small product that is not
# installed (the run finds nothing to update and waits for Exit).
write_update_list() { cp "$root/tests/scripts/data/not_installed.pkl" "$1"; }

# require_built FILE...: each is a built program, else the script fails.
require_built() {
  local tool
  for tool; do
    [[ -x $tool ]] || fail "not built: $tool"
  done
}

# Background programs the script starts go into $pids; they are stopped,
# and the scratch folder removed, when the script ends.
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_line OUTPUT TEXT: TEXT is one whole line of OUTPUT.
expect_line() {
  grep -qxF -- "$2" <<<"$1" || fail "missing line '$2' in:
$1"
}
expect_no_line() {
  if grep -qxF -- "$2" <<<"$1"; then fail "unexpected line '$2' in:
$1"; fi
}

# quiet HOME ARGS...: runs the installer with no input at all; leaves stdout
# in $out, stderr in $err and the exit status in $status.
quiet() {
  local home=$1
  shift
  set +e
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME \
    -u XDG_STATE_HOME HOME="$home" TMPDIR="$home/tmp" \
    timeout 60 "$updater" "$@" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  set -e
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
expect_status() {  # EXPECTED WHAT
  [[ $status -eq $1 ]] || fail "$2: status $status, $1 expected
stdout: $out
stderr: $err"
}
