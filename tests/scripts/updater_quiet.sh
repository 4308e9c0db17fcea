#!/usr/bin/env bash
# Unattended runs of the installer, typed as an administrator would, on the
# bundled demo product under a hermetic HOME:
#   1. quiet install with the defaults, with --components, with --location;
#   2. quiet update from the package server;
#   3. quiet uninstall on the product's uninstall index (_.pkl);
#   4. the exit code of each row of the table: a bad option, an unknown
#      component, a location that is not writable, too little space,
#      SIGTERM while items are fetched (nothing changes), a second quiet copy
#      while one runs, an update of a product that is no longer installed;
#      a server that falls silent and one that trickles;
#   5. --passive prints progress and asks nothing.
#
# Too little space and a location nobody can write to need a small and a
# read-only filesystem: a tmpfs mounted in a mount namespace of our own
# ("unshare --map-current-user --mount"), so nothing is mounted on the
# machine and root is not needed; as root without namespaces a plain mount.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
require_built "$pkatool" "$pkgserver" "$build/DemoApp" "$build/rename"
source "$(dirname "$0")/lib/pkgserver.bash"

make_demo_product "$work/v1" 1 || fail "version 1 was not built"
make_demo_product "$work/v2" 2 || fail "version 2 was not built"


# The exit codes on Linux.
ok=0 failed=1 bad_command_line=2 cancelled=3 already_running=4 not_installed=5

# ---- 1. Quiet installs ----
# The defaults: the Easy choice (the default documentation included) in the
# proposed location; nothing on stdout, nothing on stderr.
home=$(hermetic defaults)
quiet "$home" --quiet --no-start --log "$work/install.log" "$work/v1/demo.desc"
expect_status $ok "quiet install"
[[ -z $out && -z $err ]] || fail "a quiet run printed: $out $err"
app=$(programs_of "$home")
# The log: the options, each file placed with its size, the result, the
# exit code.
log=$(cat "$work/install.log")
for line in "Varnholt Internet Installer .* started: quiet no-start $work/v1/demo.desc" \
  "placed $app/DemoApp ([0-9]* bytes)" "placed $app/Documentation/guide.txt ([0-9]* bytes)" \
  "result: succeeded" "exit code 0 after [0-9]* ms"; do
  grep -q "^[0-9-]* [0-9:.]* $line\$" <<<"$log" || fail "no log line '$line' in:
$log"
done
for file in DemoApp readme.txt Documentation/guide.txt; do
  [[ -f $app/$file ]] || fail "not installed: $app/$file"
done
[[ -f $(sandbox_of "$home")/Uninstall/$demo_code/_.pkl ]] || fail "no uninstall index"
installed_home=$home

# --components: exactly the main fileset (it is not optional, so naming none
# of the optional ones leaves the documentation out).
home=$(hermetic components)
quiet "$home" --quiet --no-start --components "$demo_code" "$work/v1/demo.desc"
expect_status $ok "quiet install with --components"
app=$(programs_of "$home")
[[ -f $app/DemoApp && ! -e $app/Documentation ]] || fail "--components placed: $(ls -R "$app")"

# --location, a folder that does not exist yet; "=" form and relative paths.
home=$(hermetic location)
(cd "$work" && quiet "$home" --quiet --no-start --location=custom/place v1/demo.desc)
expect_status $ok "quiet install with --location"
[[ -f $work/custom/place/$demo_name/DemoApp ]] || fail "not installed in the location"
[[ ! -e $(programs_of "$home") ]] || fail "installed in the proposed location too"

# Without --no-start the product starts at the end, as Start It Now! would.
home=$(hermetic start)
DEMO_APP_REPORT=$work/start.report quiet "$home" --quiet "$work/v1/demo.desc"
expect_status $ok "quiet install that starts the product"
for _ in $(seq 50); do [[ -s $work/start.report ]] && break; sleep 0.1; done
grep -q "Demo App ran" "$work/start.report" || fail "the product was not started"

# ---- 2. Quiet update from the package server ----
start_standalone --repo "$work/v2/repo"
url="http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
write_demo_update_list "$work/update.pkl" "$url"
home=$installed_home
app=$(programs_of "$home")
quiet "$home" --quiet --no-start --log "$work/update.log" "$work/update.pkl"
expect_status $ok "quiet update"
grep -q " fetched $url#$demo_code item /Orva Demo/readme.txt: [0-9]* bytes in [0-9]* ms$" \
  "$work/update.log" || fail "no fetch in the log: $(cat "$work/update.log")"
grep -q " kept $app/license.txt (up to date, [0-9]* bytes)$" "$work/update.log" ||
  fail "no kept file in the log: $(cat "$work/update.log")"
cmp -s "$app/readme.txt" "$demo_root/demo/product/version2/main/$demo_name/readme.txt" ||
  fail "the readme was not updated"
grep -qx 'version=33554432' "$(sandbox_of "$home")/inet_registry" || fail "version 2 not recorded"

# ---- 3. Quiet uninstall on the uninstall index: no confirmation asked ----
index=$(sandbox_of "$home")/Uninstall/$demo_code/_.pkl
quiet "$home" --quiet "$index"
expect_status $ok "quiet uninstall"
[[ ! -e $app/DemoApp && ! -e $app/readme.txt ]] || fail "files left: $(ls -R "$app")"
[[ ! -e $index ]] || fail "the uninstall index stayed"
# The update list again, now that the product is gone: nothing to update.
quiet "$home" --quiet --no-start "$work/update.pkl"
expect_status $not_installed "update of a product that is not installed"
grep -qxF "$demo_name is not installed, so it can not be updated." <<<"$err" ||
  fail "no reason: $err"

# ---- 4. The exit code table ----
home=$(hermetic codes)
quiet "$home" --quiet --bogus "$work/v1/demo.desc"
expect_status $bad_command_line "unknown option"
grep -qxF "Unknown option: --bogus" <<<"$err" || fail "no error line: $err"
grep -q "^Usage: Updater \[--quiet | --passive\]" <<<"$err" || fail "no usage line: $err"
quiet "$home" --quiet --location
expect_status $bad_command_line "missing value"
quiet "$home" --quiet "$work/v1/demo.desc" "$work/update.pkl"
expect_status $bad_command_line "two documents"

quiet "$home" --quiet --components "$demo_code,NOPE" "$work/v1/demo.desc"
expect_status $bad_command_line "unknown component"
grep -qxF "\"NOPE\" is not a component of $demo_name." <<<"$err" || fail "no reason: $err"
[[ ! -e $(programs_of "$home") ]] || fail "installed despite the unknown component"

quiet "$home" --quiet --log "$work/missing.log" "$work/missing.desc"
expect_status $failed "missing list"
grep -q " exit code $failed after " "$work/missing.log" || fail "no exit code: $(cat "$work/missing.log")"

# A location nobody can write to, and one too small for the product: in a
# mount namespace of our own (or, as root without one, on the machine).
in_namespace() { unshare --map-current-user --mount "$@"; }
if in_namespace true 2>/dev/null; then
  mounter=in_namespace
elif [[ $(id -u) -eq 0 ]]; then
  mounter=""
else
  fail "neither a mount namespace nor root: cannot make a small or read-only filesystem"
fi
mkdir -p "$work/readonly" "$work/small"
# location_run OPTIONS DIR: mounts a tmpfs with OPTIONS on DIR and runs a
# quiet install into DIR there.
location_run() {
  local options=$1 dir=$2 home=$3
  shift 3
  set +e
  use_home "$home"
  $mounter "${home_env[@]}" bash -c '
      mount -t tmpfs -o "$1" tmpfs "$2" || exit 99
      timeout 60 "$3" --quiet --no-start --location "$2" "${@:5}" "$4"
      code=$?
      umount "$2"
      exit $code' _ "$options" "$dir" "$updater" "$work/v1/demo.desc" "$@" \
    </dev/null >"$work/out" 2>"$work/err"
  status=$?
  set -e
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  [[ $status -ne 99 ]] || fail "could not mount a tmpfs ($options): $err"
}
location_run ro,size=64k "$work/readonly" "$home" --log "$work/readonly.log"
expect_status $failed "location not writable"
grep -q " first error: $demo_name can not be installed in the selected location" "$work/readonly.log" ||
  fail "no first error in the log: $(cat "$work/readonly.log")"
grep -qxF "$demo_name can not be installed in the selected location, because you are not able to write files there." <<<"$err" ||
  fail "no reason for the read-only location: $err"
location_run size=64k "$work/small" "$home"
expect_status $failed "too little space"
grep -qxF "$demo_name can not be installed on \"$work/small/\", because there is not enough room." <<<"$err" ||
  fail "no reason for the small location: $err"

# SIGTERM while items are fetched: cancelled, and the installation is as it
# was. A slow server keeps the run fetching.
home=$(hermetic sigterm)
quiet "$home" --quiet --no-start "$work/v1/demo.desc"
expect_status $ok "install before the cancel"
before=$(tree_state "$home/.local")
start_standalone --repo "$work/v2/repo" --delay-ms 3000
write_demo_update_list "$work/slow.pkl" "http://127.0.0.1:$port/tollan/cgi-bin/package.pl"
: >"$work/standalone.log"
# Started directly (not under timeout), so that the signal reaches it.
use_home "$home"
"${home_env[@]}" "$updater" --quiet --no-start "$work/slow.pkl" </dev/null >"$work/slow.out" 2>"$work/slow.err" &
quiet_pid=$!
pids+=("$quiet_pid")
for _ in $(seq 300); do
  grep -q '^cmd=2 ' "$work/standalone.log" 2>/dev/null && break
  sleep 0.1
done
grep -q '^cmd=2 ' "$work/standalone.log" || fail "no item fetch began: $(cat "$work/standalone.log")"

# A second quiet copy while this one runs: "already running", and the first
# is not handed its list.
quiet "$home" --quiet --no-start "$work/v1/demo.desc"
expect_status $already_running "second quiet copy"
grep -qxF "Another installation is already running." <<<"$err" || fail "no reason: $err"

kill -TERM "$quiet_pid"
set +e
wait "$quiet_pid"
status=$?
set -e
out=$(cat "$work/slow.out")
err=$(cat "$work/slow.err")
expect_status $cancelled "SIGTERM during fetching"
rm -f "$home/tmp"/tollan_*.lch
after=$(tree_state "$home/.local")
[[ $before == "$after" ]] || fail "the cancel changed the installation:
$(diff <(echo "$before") <(echo "$after"))"

# ---- 4b. A server that falls silent ----
# It sends the header of each reply and then nothing. With the stall
# timeout set short in the preferences, each fetch fails after a second; a
# quiet run asks again three times (after 1, 2 and 4 s) before it fails.
# With "trickle" it sends a byte every 50 ms instead (4c).
cat >"$work/silent.py" <<'PY'
import socket, sys, threading, time
trickle = len(sys.argv) > 2 and sys.argv[2] == "trickle"
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
def serve(conn):
    with conn:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        with open(sys.argv[1], "a") as log:
            log.write("request\n")
        conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
        try:
            while trickle:
                conn.sendall(b"x")
                time.sleep(0.05)
        except OSError:
            return
        while conn.recv(4096):
            pass
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
: >"$work/silent.requests"
python3 "$work/silent.py" "$work/silent.requests" >"$work/silent.port" &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/silent.port ]] && break; sleep 0.1; done
silent_port=$(head -1 "$work/silent.port")
[[ -n $silent_port ]] || fail "the silent server did not start"
home=$(hermetic silent)
mkdir -p "$home/.config"
printf '[network]\nstall_seconds=1\n' >"$home/.config/Varnholt Internet Installer.ini"
write_demo_update_list "$work/silent.pkl" "http://127.0.0.1:$silent_port/tollan/cgi-bin/package.pl"
quiet "$home" --quiet --no-start --log "$work/silent.log" "$work/silent.pkl"
expect_status $failed "silent server"
requests=$(wc -l <"$work/silent.requests")
# The handshake once, the list four times, the closing command once.
[[ $requests -eq 6 ]] || fail "$requests requests to the silent server, 6 expected"
[[ $(grep -c "the server 127.0.0.1:$silent_port has sent nothing for 1 seconds" "$work/silent.log") -ge 4 ]] ||
  fail "the log does not name the silent server: $(cat "$work/silent.log")"

# ---- 4c. A server that trickles ----
# Slower than the floor the preferences set (1000 bytes per second over a
# window of a second): each fetch fails as a silent one does and is asked
# again as often.
: >"$work/trickle.requests"
python3 "$work/silent.py" "$work/trickle.requests" trickle >"$work/trickle.port" &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/trickle.port ]] && break; sleep 0.1; done
trickle_port=$(head -1 "$work/trickle.port")
[[ -n $trickle_port ]] || fail "the trickling server did not start"
home=$(hermetic trickle)
mkdir -p "$home/.config"
printf '[network]\nslow_bytes_per_second=1000\nslow_window_seconds=1\n' \
  >"$home/.config/Varnholt Internet Installer.ini"
write_demo_update_list "$work/trickle.pkl" "http://127.0.0.1:$trickle_port/tollan/cgi-bin/package.pl"
quiet "$home" --quiet --no-start --log "$work/trickle.log" "$work/trickle.pkl"
expect_status $failed "trickling server"
requests=$(wc -l <"$work/trickle.requests")
[[ $requests -eq 6 ]] || fail "$requests requests to the trickling server, 6 expected"
[[ $(grep -c "the server 127.0.0.1:$trickle_port is sending too slowly: [0-9]* bytes per second, less than 1000" \
  "$work/trickle.log") -ge 4 ]] || fail "the log does not name the slow server: $(cat "$work/trickle.log")"

# ---- 5. Passive: progress printed, nothing asked, nothing read ----
home=$(hermetic passive)
use_home "$home"
set +e
printf 'Exit\n' | "${home_env[@]}" timeout 60 "$updater" --passive --no-start "$work/v1/demo.desc" >"$work/out" 2>"$work/err"
status=$?
set -e
out=$(cat "$work/out")
err=$(cat "$work/err")
expect_status $ok "passive install"
expect_line "$out" "Install $demo_name..."
expect_line "$out" "$demo_name was successfully installed!"
grep -q "^Type one of" <<<"$out" && fail "a passive run offered actions: $out"
[[ -f $(programs_of "$home")/DemoApp ]] || fail "passive install placed nothing"

# Interactive runs use the same codes: an invalid list fails the run.
printf '<product code="p" name="P"><fileset code="../x" name="P"></fileset></product>' \
  >"$work/invalid.pkl"
run_updater "$home" 'Exit\n' "$work/invalid.pkl"
[[ $status -eq $failed ]] || fail "interactive run on an invalid list: status $status"
echo "ok"
