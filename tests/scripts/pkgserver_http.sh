#!/usr/bin/env bash
# pkgserver as a whole program: standing alone on a free port of 127.0.0.1,
# and as a CGI program under lighttpd, serving a repository built with
# pkatool. Requests are made by a small frame codec written here in Python
# from the frame rules (independent of the C++ one) and sent with curl.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
pkgserver=$build/pkgserver
pkatool=$build/pkatool
lighttpd=/usr/sbin/lighttpd
source "$root/tests/scripts/lib/pkgserver.bash"
require_built "$pkgserver" "$pkatool"
require_tools curl python3 "$lighttpd"

# The frame codec. "request CMD [FIELD...]" writes a request body (token 0,
# frame) to stdout; "reply BODY PAYLOAD" checks a reply body, writes its
# payload to PAYLOAD and prints the result line.
cat >"$work/frame.py" <<'PY'
import os, struct, sys

def key_byte(reg):
    k = 0
    for _ in range(8):
        bit = reg & 1
        reg >>= 1
        if bit:
            reg = (reg ^ 0xD8686254) | 0x80000000
        k = (k << 1) | bit
    return k, reg

def scramble(plain, reg):
    out = bytearray()
    for p in plain:
        k, reg = key_byte(reg)
        out.append(p ^ k)
        reg ^= p
    return bytes(out), reg

def descramble(data, reg):
    out = bytearray()
    for c in data:
        k, reg = key_byte(reg)
        p = c ^ k
        out.append(p)
        reg ^= p
    return bytes(out), reg

def lanes(data):
    s = bytearray(4)
    for i, b in enumerate(data):
        s[i % 4] ^= b
    return bytes(s)

def encode(payload, salt):
    head, _ = scramble(salt, 0x5B3E19A7)
    rest, _ = scramble(b"deb_" + payload, struct.unpack(">I", salt)[0])
    body = head + rest
    return body + lanes(body)

def decode(frame):
    if len(frame) < 12:
        raise SystemExit("reply frame too short")
    salt, _ = descramble(frame[:4], 0x5B3E19A7)
    plain, _ = descramble(frame[4:-4], struct.unpack(">I", salt)[0])
    if plain[:4] != b"deb_":
        raise SystemExit("reply frame marker wrong")
    if lanes(frame[:-4]) != frame[-4:]:
        raise SystemExit("reply frame checksum wrong")
    return plain[4:]

if sys.argv[1] == "request":
    payload = struct.pack(">I", int(sys.argv[2]))
    for field in sys.argv[3:]:
        payload += field.encode() + b"\0"
    sys.stdout.buffer.write(b"\0\0\0\0" + encode(payload, bytes([0x11, 0x22, 0x33, 0x44])))
else:
    body = open(sys.argv[2], "rb").read()
    zero = body.find(b"\0")
    if zero < 0:
        raise SystemExit("no result line")
    open(sys.argv[3], "wb").write(decode(body[zero + 1:]))
    print(body[:zero].decode("latin-1"))
PY
frame() { python3 "$work/frame.py" "$@"; }

# A repository: one product of one archive.
mkdir -p "$work/src/App/bin" "$work/repo/archives" "$work/repo/products"
printf 'hello\n' >"$work/src/App/readme.txt"
head -c 100000 /dev/urandom >"$work/src/App/bin/tool.bin"
"$pkatool" pack "$work/src/App" -o "$work/repo/archives/demo-main.pka" --code demo --name Demo \
  --version 1.0 >/dev/null
cat >"$work/repo/products/demo.txt" <<'TXT'
# The demo product.
code: demo
name: Demo Product
version: 1.2
attrs: install_name="Demo" install_code="demo"
archive: demo-main optional grp="Tools"
TXT
# The record of tool.bin as the archive holds it.
read -r datapos cdatalen < <("$pkatool" list "$work/repo/archives/demo-main.pka" |
  sed -n 's/.*name="tool.bin".* datapos="\([0-9]*\)" cdatalen="\([0-9]*\)".*/\1 \2/p')
python3 -c "import sys; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(d[int(sys.argv[3]):int(sys.argv[3])+int(sys.argv[4])])" \
  "$work/repo/archives/demo-main.pka" "$work/tool.record" "$datapos" "$cdatalen"

frame request 20 >"$work/req-20"
frame request 21 >"$work/req-21"
frame request 1 demo >"$work/req-list"
frame request 1 nosuch >"$work/req-noproduct"
frame request 2 demo-main /App/bin/tool.bin >"$work/req-item"
frame request 2 nosuch /App/bin/tool.bin >"$work/req-noarchive"
frame request 2 demo-main /App/missing >"$work/req-nofile"
frame request 2 demo-main ../../../etc/passwd >"$work/req-escape"
frame request 7 >"$work/req-unknown"
head -c 40 /dev/urandom >"$work/req-garbage"
head -c 70000 /dev/zero >"$work/req-huge"

# post URL REQUEST [CONTENT-TYPE]: sends a request; leaves the HTTP status in
# $http and the body in $work/body.
post() {
  http=$(curl -sS -o "$work/body" -w '%{http_code}' -H "Content-Type: ${3:-x-varnholt/package}" \
    --data-binary @"$2" "$1")
}
# expect_reply URL REQUEST LINE: a 200 reply whose result line is LINE; the
# payload is left in $work/payload.
expect_reply() {
  post "$1" "$2"
  [[ $http == 200 ]] || fail "$2: HTTP $http"
  line=$(frame reply "$work/body" "$work/payload") || fail "$2: bad reply body"
  [[ $line == "$3" ]] || fail "$2: result line '$line', expected '$3'"
}
expect_http() {  # expect_http STATUS CURL-ARGS...
  local want=$1
  shift
  http=$(curl -sS -o /dev/null -w '%{http_code}' "$@")
  [[ $http == "$want" ]] || fail "curl $*: HTTP $http, expected $want"
}

# check_server URL HOSTPORT: every command and every HTTP fault.
check_server() {
  local url=$1 hostport=$2
  expect_reply "$url" "$work/req-20" "0 OK"
  [[ $(stat -c %s "$work/payload") == 4 ]] || fail "server value is not 4 bytes"
  expect_reply "$url" "$work/req-21" "0 OK"
  [[ $(stat -c %s "$work/payload") == 0 ]] || fail "end of chain has a payload"

  expect_reply "$url" "$work/req-list" "0 OK"
  list=$(tr -d '\r' <"$work/payload")
  # The list declares UTF-8 with its byte-order mark, before the product.
  grep -qxF $'\xEF\xBB\xBF<product code="demo" name="Demo Product" version="1.2" install_name="Demo" install_code="demo">' <<<"$list" ||
    fail "product line missing in: $list"
  grep -qF "<fileset code=\"demo\" name=\"Demo\" version=\"1.0\" uninstall filesrc=\"http://$hostport/tollan/cgi-bin/package.pl#demo-main\" optional grp=\"Tools\">" <<<"$list" ||
    fail "fileset line missing in: $list"
  grep -qF "name=\"tool.bin\"" <<<"$list" || fail "file missing in: $list"
  [[ $(tail -n1 <<<"$list") == "</product>" ]] || fail "no closing element in: $list"

  expect_reply "$url" "$work/req-item" "0 OK"
  cmp -s "$work/payload" "$work/tool.record" || fail "item record differs from the archive's"
  expect_reply "$url" "$work/req-noproduct" "404 no such product"
  expect_reply "$url" "$work/req-noarchive" "404 no such archive"
  expect_reply "$url" "$work/req-nofile" "404 no such file"
  expect_reply "$url" "$work/req-escape" "404 no such file"
  expect_reply "$url" "$work/req-unknown" "501 unknown command 7"
  post "$url" "$work/req-garbage"
  [[ $http == 200 ]] || fail "garbage: HTTP $http"
  [[ $(head -c 3 "$work/body") == 400 ]] || fail "garbage: $(head -c 40 "$work/body" | tr -d '\0')"

  expect_http 405 "$url"
  expect_http 404 -H "Content-Type: x-varnholt/package" --data-binary @"$work/req-20" "${url%/package.pl}/other.pl"
  expect_http 415 -H "Content-Type: text/plain" --data-binary @"$work/req-20" "$url"
  expect_http 413 -H "Content-Type: x-varnholt/package" --data-binary @"$work/req-huge" "$url"
}

# Standing alone, on a free port.
start_standalone --repo "$work/repo"
url=http://127.0.0.1:$port/tollan/cgi-bin/package.pl
check_server "$url" "127.0.0.1:$port"
# A POST without Content-Length: 411. The answer is HTTP/1.0 and closes.
response=$(python3 - "$port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
s.sendall(b"POST /tollan/cgi-bin/package.pl HTTP/1.0\r\nContent-Type: x-varnholt/package\r\n\r\n")
s.shutdown(socket.SHUT_WR)
data = b""
while True:
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
print(data.split(b"\r\n")[0].decode())
PY
)
[[ $response == "HTTP/1.0 411"* ]] || fail "no Content-Length: '$response'"
headers=$(curl -sS -D - -o /dev/null -H "Content-Type: x-varnholt/package" --data-binary @"$work/req-20" "$url" | tr -d '\r')
grep -q '^HTTP/1.0 200' <<<"$headers" || fail "not an HTTP/1.0 answer: $headers"
grep -qi '^Connection: close' <<<"$headers" || fail "connection not closed: $headers"
grep -qxF 'cmd=2 archive=demo-main key=/App/bin/tool.bin -> 0' "$work/standalone.log" ||
  fail "no log line for the item in: $(cat "$work/standalone.log")"
grep -qxF 'cmd=1 product=demo -> 0' "$work/standalone.log" || fail "no log line for the list"
grep -qxF 'http -> 405' "$work/standalone.log" || fail "no log line for the HTTP fault"

# As a CGI program on its own: a body shorter than its Content-Length is 400.
cgi_out=$(head -c 10 "$work/req-20" | env -i GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=POST \
  CONTENT_TYPE=x-varnholt/package CONTENT_LENGTH=20 SCRIPT_NAME=/tollan/cgi-bin/package.pl \
  HTTP_HOST=example.org PKGSERVER_REPO="$work/repo" "$pkgserver" 2>/dev/null | head -n1 | tr -d '\r')
[[ $cgi_out == "Status: 400 Bad Request" ]] || fail "short CGI body: '$cgi_out'"

# As a CGI program under lighttpd. The package path is a link to the
# program; the repository comes in PKGSERVER_REPO.
start_lighttpd_cgi "$work/repo"
lurl=http://127.0.0.1:$lport/tollan/cgi-bin/package.pl
check_server "$lurl" "127.0.0.1:$lport"
expect_http 404 -H "Content-Type: x-varnholt/package" --data-binary @"$work/req-20" "$lurl/below"
# The program's standard error is lighttpd's breakage log.
grep -qxF 'cmd=2 archive=demo-main key=/App/bin/tool.bin -> 0' "$work/cgi.log" ||
  fail "no CGI log line in: $(cat "$work/cgi.log")"
echo "pkgserver_http: passed"
