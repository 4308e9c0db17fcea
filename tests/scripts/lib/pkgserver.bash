# Shared by the scripts that run the package server: start it standing alone
# or as a CGI program under lighttpd, on 127.0.0.1. The caller defines
# $pkgserver, $lighttpd, $work, the array pids (killed at exit) and fail().

# start_standalone ARGS...: pkgserver with ARGS on the port $standalone_port
# (default 0: any free one); sets $port and $standalone_pid. Servers started before stay up (scripts go back to
# them). Its first output line goes to $work/standalone.out, its log to
# $work/standalone.log.
#
# The line "listening on PORT" is read through a pipe as the server writes
# it, so the wait ends as soon as the server listens or ends, however busy
# the machine is; nothing polls a file for a fixed time.
start_standalone() {
  local pipe=$work/standalone.pipe line= fd
  rm -f "$pipe"
  mkfifo "$pipe"
  "$pkgserver" --port "${standalone_port:-0}" --bind 127.0.0.1 "$@" >"$pipe" 2>"$work/standalone.log" &
  standalone_pid=$!
  pids+=("$standalone_pid")
  # The shell holds the reading end until a reader of its own takes over, so
  # a later line never meets a closed pipe. The read ends at the first line,
  # or at once when the server exits without one; the bound only turns a
  # server that hangs before listening into a failure instead of a stuck run.
  exec {fd}<"$pipe"
  rm -f "$pipe"
  IFS= read -r -t 300 -u "$fd" line || true
  printf '%s\n' "$line" >"$work/standalone.out"
  cat <&"$fd" >>"$work/standalone.out" &
  exec {fd}<&-
  port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' <<<"$line")
  [[ -n $port ]] && return 0
  # A server that ended silently with status 0 was most likely an empty file:
  # a program caught in the middle of being relinked (the build links under
  # a temporary name now, but an older build folder may not).
  local ended=
  if ! kill -0 "$standalone_pid" 2>/dev/null; then
    wait "$standalone_pid" && ended="ended with status 0 before listening ($(stat -c %s "$pkgserver") bytes)" ||
      ended="ended with status $? before listening"
  fi
  fail "pkgserver did not start: $line $ended $(cat "$work/standalone.log")"
}

# start_lighttpd_cgi REPO [PEM]: lighttpd with the package path linked to the
# program and REPO in PKGSERVER_REPO; sets $lport. The programs' log is
# $work/cgi.log. With PEM (a certificate PEM.pem and its key PEM.key) it
# speaks only https, with that certificate.
start_lighttpd_cgi() {
  local tls= scheme=http modules='"mod_cgi", "mod_setenv"'
  if [[ -n ${2:-} ]]; then
    modules+=', "mod_openssl"'
    tls="ssl.engine = \"enable\"
ssl.pemfile = \"$2.pem\"
ssl.privkey = \"$2.key\""
    scheme=https
  fi
  mkdir -p "$work/www/tollan/cgi-bin"
  ln -sf "$(realpath "$pkgserver")" "$work/www/tollan/cgi-bin/package.pl"
  lport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $lport
server.errorlog = "$work/lighttpd-error.log"
server.breakagelog = "$work/cgi.log"
server.modules = ( $modules )
cgi.assign = ( ".pl" => "" )
setenv.add-environment = ( "PKGSERVER_REPO" => "$1" )
$tls
CONF
  "$lighttpd" -D -f "$work/lighttpd.conf" 2>"$work/lighttpd.out" &
  local lighttpd_pid=$!
  pids+=("$lighttpd_pid")
  # lighttpd says nothing when it listens: ask until it answers or exits.
  # The bound only turns a hung start into a failure on a very busy machine.
  local deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)) && kill -0 "$lighttpd_pid" 2>/dev/null; do
    curl -s -k -o /dev/null "$scheme://127.0.0.1:$lport/" && return 0
    sleep 0.1
  done
  fail "lighttpd did not start: $(cat "$work/lighttpd.out" "$work/lighttpd-error.log" 2>/dev/null)"
}
