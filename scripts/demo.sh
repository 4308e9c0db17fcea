#!/usr/bin/env bash
# Runs the installer in text mode on the bundled demo product, under a
# hermetic HOME so that nothing outside a scratch folder is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh native >/dev/null
home=$(mktemp -d /tmp/orva-demo-XXXXXX)
mkdir -p "$home/tmp"
echo "demo: HOME=$home"
echo "demo: the installer reads your lines; type Exit (or end the input) to quit."
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME -u XDG_STATE_HOME \
  HOME="$home" TMPDIR="$home/tmp" build/native/Updater "$root/demo/demo.pkl"
