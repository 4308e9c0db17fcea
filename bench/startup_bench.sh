#!/usr/bin/env bash
# How fast the installer starts, beside a trivial program started the same
# way on the same run, so that the figure says what the installer adds:
#   1. Windows: `Updater.exe demo.desc` under Wine, from its start until its
#      window (the choice page) is mapped on the display, against DemoApp.exe
#      (the demo product's one small window) started and seen the same way;
#   2. Linux: `Updater demo.desc` (the text user interface) from its start
#      until its first line of output, against /bin/true until it ends.
# No goal: the medians and the worst of RUNS runs, and their ratios.
#
#   bash bench/startup_bench.sh [RUNS]
# Default: 10 runs. The Linux Updater is LINUX_UPDATER (default
# build/native/Updater, as users get it); ORVA_BUILD names the build whose
# pkatool makes the demo products (default build/asan); the Windows programs
# are those of build/win32, as the Wine scripts use them. Nothing is built.
#
# The moment a window is shown is an event, not a poll: `xev` on the root
# window of the script's own Xvfb display reports each top-level window's
# MapNotify as it happens. The Wine server runs for the whole benchmark (a
# Windows machine is up before its installer starts), so each run pays for
# its own program's start only; a first, unmeasured start of each program
# fills the file cache.
set -euo pipefail
runs=${1:-10}
source "$(dirname "$0")/../tests/scripts/lib/script.bash"
source "$root/tests/scripts/lib/wine.bash"
source "$root/bench/lib/timing.bash"
need_windows_demo
require_tools Xvfb xev xmessage stdbuf
linux_updater=${LINUX_UPDATER:-$root/build/native/Updater}
require_built "$linux_updater"

# A start time as seconds with microseconds, read without starting a process.
stamp() { echo "${EPOCHREALTIME/,/.}"; }

start_xvfb 1024x768x24
wine_prefix "$scratch/prefix"
# The Wine server stays up between the runs (stopped at exit by wine_prefix's
# clean-up); started before anything else of the prefix, so the first
# program takes it as it is.
wineserver -p
boot_prefix
make_windows_demo "$work/win" 1

# The map events of the display's top-level windows, one line each
# ("MapNotify event, serial N, synthetic NO, window 0x..."), read from fd
# $map_fd. stdbuf: xev writes into a pipe, which would otherwise hold them.
exec {map_fd}< <(exec stdbuf -oL xev -root -event substructure)
pids+=($!)
# Until xev has selected the events, a map would go unseen: map a window of
# our own and wait for xev to report it.
xmessage -geometry 10x10+0+0 ready >/dev/null 2>&1 &
probe=$!
pids+=("$probe")
while true; do
  read -r -t 30 -u "$map_fd" line || fail "xev reported no window"
  [[ $line != MapNotify* ]] || break
done
kill "$probe"

# Each measure below sets $took: seconds, three decimals.

# window_start PROGRAM ARGS...: from starting PROGRAM under Wine to the first
# map of a top-level window that is not a pop-up; the program is then ended
# and waited for.
window_start() {
  local line start end pid seen=
  # Whatever the last run left in the pipe belongs to it.
  while read -r -t 0.01 -u "$map_fd" line; do :; done
  start=$(stamp)
  wine "$@" >/dev/null 2>&1 &
  pid=$!
  while read -r -t 120 -u "$map_fd" line; do
    if [[ $line == MapNotify* ]]; then
      # The next line names the window and whether it is a pop-up menu or
      # tooltip (override YES), which is not a page.
      read -r -t 5 -u "$map_fd" line || true
      if [[ $line == *"override NO"* ]]; then
        seen=1
        break
      fi
    fi
  done
  end=$(stamp)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n $seen ]] || fail "$1 showed no window"
  took=$(elapsed "$start" "$end")
}

# text_start PROGRAM ARGS...: from starting PROGRAM to its first line of
# output; the program is then ended and waited for.
text_start() {
  local line start end pid fd
  start=$(stamp)
  exec {fd}< <(exec "${home_env[@]}" "$@" </dev/null 2>&1)
  pid=$!
  read -r -t 120 -u "$fd" line || fail "$1 printed nothing"
  end=$(stamp)
  kill "$pid" 2>/dev/null || true
  exec {fd}<&-
  wait "$pid" 2>/dev/null || true
  took=$(elapsed "$start" "$end")
}

# process_run PROGRAM ARGS...: from starting PROGRAM to its end.
process_run() {
  local start end
  start=$(stamp)
  "$@" >/dev/null 2>&1 || true
  end=$(stamp)
  took=$(elapsed "$start" "$end")
}

desc=$(winpath "$work/win/demo.desc")
cp "$win/DemoApp.exe" "$work/win/DemoApp.exe"
demo_app=$(winpath "$work/win/DemoApp.exe")
window_start "$win/Updater.exe" "$desc"
window_start "$demo_app"
updater_exe=() demo_exe=()
for ((i = 0; i < runs; i++)); do
  window_start "$win/Updater.exe" "$desc"
  updater_exe+=("$took")
  window_start "$demo_app"
  demo_exe+=("$took")
done

# The Linux programs, with a demo product of the Linux build.
ORVA_BUILD=$build make_demo_product "$work/linux" 1 >/dev/null ||
  fail "the Linux demo product was not built"
use_home "$work/home"
mkdir -p "$work/home/tmp"
text_start "$linux_updater" "$work/linux/demo.desc"
updater_text=() true_run=()
for ((i = 0; i < runs; i++)); do
  text_start "$linux_updater" "$work/linux/demo.desc"
  updater_text+=("$took")
  process_run /bin/true
  true_run+=("$took")
done

median() { stats "$@" | awk '{ print $2 }'; }
printf 'Windows under Wine (%d runs): Updater.exe to its page shown  %s\n' "$runs" "$(stats "${updater_exe[@]}")"
printf '                             DemoApp.exe to its window shown %s\n' "$(stats "${demo_exe[@]}")"
printf '                             ratio of the medians            %s\n' \
  "$(ratio "$(median "${updater_exe[@]}")" "$(median "${demo_exe[@]}")")"
printf 'Linux:                       Updater to its first line       %s\n' "$(stats "${updater_text[@]}")"
printf '                             /bin/true to its end            %s\n' "$(stats "${true_run[@]}")"
printf '                             ratio of the medians            %s\n' \
  "$(ratio "$(median "${updater_text[@]}")" "$(median "${true_run[@]}")")"
