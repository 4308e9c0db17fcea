# Shared by the scripts that drive the Linux installer as a person would
# (sourced after script.bash): a hermetic HOME, the built programs, and
# helpers to run and check.
updater=$build/Updater
pkatool=$build/pkatool
require_built "$updater"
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
  use_home "$home"
  printf '%b' "$input" | "${home_env[@]}" timeout 60 "$updater" "$@" >"$work/out" 2>&1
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
  use_home "$home"
  "${home_env[@]}" timeout 120 "$updater" "$@" <"$work/input" >"$work/out" 2>&1 &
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
  use_home "$home"
  "${home_env[@]}" timeout 60 "$updater" "$@" </dev/null >"$work/out" 2>"$work/err"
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
