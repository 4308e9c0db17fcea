# Shared by the scripts that run the package server: start it standing alone
# or as a CGI program under lighttpd, on 127.0.0.1. The caller defines
# $pkgserver, $lighttpd, $work, the array pids (killed at exit) and fail().

# start_standalone ARGS...: pkgserver --port 0 with ARGS; sets $port. Its
# output goes to $work/standalone.out, its log to $work/standalone.log.
start_standalone() {
  "$pkgserver" --port 0 --bind 127.0.0.1 "$@" >"$work/standalone.out" 2>"$work/standalone.log" &
  pids+=($!)
  # Up to 30 s: a loaded machine may be slow to start it.
  for _ in $(seq 300); do
    grep -q '^listening on ' "$work/standalone.out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$work/standalone.out")
  [[ -n $port ]] || fail "pkgserver did not start: $(cat "$work/standalone.log")"
}

# start_lighttpd_cgi REPO: lighttpd with the package path linked to the
# program and REPO in PKGSERVER_REPO; sets $lport. The programs' log is
# $work/cgi.log.
start_lighttpd_cgi() {
  mkdir -p "$work/www/tollan/cgi-bin"
  ln -s "$(realpath "$pkgserver")" "$work/www/tollan/cgi-bin/package.pl"
  lport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $lport
server.errorlog = "$work/lighttpd-error.log"
server.breakagelog = "$work/cgi.log"
server.modules = ( "mod_cgi", "mod_setenv" )
cgi.assign = ( ".pl" => "" )
setenv.add-environment = ( "PKGSERVER_REPO" => "$1" )
CONF
  "$lighttpd" -D -f "$work/lighttpd.conf" 2>"$work/lighttpd.out" &
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$lport/" && return 0
    sleep 0.1
  done
  fail "lighttpd did not start: $(cat "$work/lighttpd.out" "$work/lighttpd-error.log" 2>/dev/null)"
}
