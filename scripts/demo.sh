#!/usr/bin/env bash
# The installer in text mode on the bundled demo product (demo/product), under
# a hermetic HOME inside the build folder, so that nothing outside it is
# touched.
#
#   bash scripts/demo.sh            set up, build, make the demo product and
#                                   run the installer on it (a fresh HOME)
#   bash scripts/demo.sh update     bring the installed demo up to version 2.0
#                                   from a package server on 127.0.0.1
#   bash scripts/demo.sh uninstall  uninstall it
#
# The installer reads your lines: type a button's label (Install, Exit, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$root/build/native
home=$build/demo-home
product_v1=$build/demo
product_v2=$build/demo-v2
uninstall_list=$home/.local/share/Varnholt/Internet/Uninstall/DEMO/_.pkl
# The demo program appends what it saw here (it has no terminal of its own
# when the installer starts it).
app_report=$home/demo-app.log

say() { echo "demo: $*"; }

# Runs the installer on one document as the hermetic machine's user.
run_updater() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$home" TMPDIR="$home/tmp" DEMO_APP_REPORT="$app_report" "$build/Updater" "$1"
}

# The demo program runs detached, so its report may come a moment later.
show_app_report() {
  sleep 0.5
  if [[ -s $app_report ]]; then
    say "the demo program reported:"
    sed 's/^/    /' "$app_report"
    rm -f "$app_report"
  fi
}

need_install() {
  if [[ ! -x $build/Updater || ! -d $home ]]; then
    say "run 'bash scripts/demo.sh' first" >&2
    exit 1
  fi
}

# Builds the programs the demo runs (no unit tests: scripts/test.sh builds
# those), printing how far the build has come.
build_programs() {
  local log=$build/demo-build.log line step=0
  mkdir -p "$build"
  say "building the installer, pkatool, pkgserver, the rename helper and the demo program"
  say "into $build (the first build takes a few minutes; its output goes to $log)"
  set +e
  bash scripts/build.sh native Updater rename pkatool pkgserver DemoApp 2>&1 |
    tee "$log" | while IFS= read -r line; do
      # Ninja's "[done/total] ..." lines: one progress line every 25 steps.
      if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
        step=${BASH_REMATCH[1]}
        if (( step > 0 && (step % 25 == 0 || step == BASH_REMATCH[2]) )); then
          say "built $step of ${BASH_REMATCH[2]} steps"
        fi
      fi
    done
  local status=${PIPESTATUS[0]}
  set -e
  if [[ $status -ne 0 ]]; then
    tail -40 "$log" >&2
    say "the build failed; its output is in $log" >&2
    exit 1
  fi
}

run_demo() {
  say "installing the packages the build needs (scripts/setup.sh demo)"
  bash scripts/setup.sh demo
  build_programs
  say "making the demo product, versions 1.0 and 2.0"
  ORVA_BUILD=$build
  source tests/scripts/lib/demo_product.bash
  make_demo_product "$product_v1" 1
  make_demo_product "$product_v2" 2

  rm -rf "$home"
  mkdir -p "$home/tmp"
  say "HOME=$home"
  say "the product: $product_v1/demo.desc"
  say "the installer reads your lines; type Exit (or end the input) to quit."
  set +e
  run_updater "$product_v1/demo.desc"
  local status=$?
  set -e
  show_app_report
  echo
  say "once it is installed, update it from a package server on 127.0.0.1"
  say "(version 2.0, which changes one file):"
  echo "    bash scripts/demo.sh update"
  say "uninstall it:"
  echo "    bash scripts/demo.sh uninstall"
  return "$status"
}

run_update() {
  need_install
  pkgserver=$build/pkgserver
  work=$product_v2
  pids=()
  fail() {
    say "$*" >&2
    exit 1
  }
  trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done' EXIT
  source tests/scripts/lib/pkgserver.bash
  start_standalone --repo "$product_v2/repo"
  local url=http://127.0.0.1:$port/tollan/cgi-bin/package.pl
  source tests/scripts/lib/demo_product.bash
  write_demo_update_list "$product_v2/update.pkl" "$url"
  say "package server: $url (repository $product_v2/repo)"
  set +e
  run_updater "$product_v2/update.pkl"
  local status=$?
  set -e
  show_app_report
  local fetched
  fetched=$(grep -c '^cmd=2 ' "$work/standalone.log" || true)
  say "the server sent $fetched file(s):"
  sed -n 's/^cmd=2 archive=\([^ ]*\) key=\([^ ]*\) .*/    \1 \2/p' "$work/standalone.log"
  return "$status"
}

run_uninstall() {
  need_install
  if [[ ! -f $uninstall_list ]]; then
    say "the demo product is not installed ($uninstall_list is missing)" >&2
    exit 1
  fi
  run_updater "$uninstall_list"
}

case "${1:-}" in
  "") run_demo ;;
  update) run_update ;;
  uninstall) run_uninstall ;;
  *)
    echo "usage: bash scripts/demo.sh [update|uninstall]" >&2
    exit 2
    ;;
esac
