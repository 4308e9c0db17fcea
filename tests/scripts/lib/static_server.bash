# Plain web servers for the scripts that serve a static repository tree.

# wait_for_url URL: returns once a GET of URL succeeds; fails the script
# when nothing answers within the bound (a very busy machine).
wait_for_url() {
  local deadline=$((SECONDS + 300))
  while ((SECONDS < deadline)); do
    curl -s -f -o /dev/null "$1" && return 0
    sleep 0.1
  done
  fail "no server at $1"
}

# serve_static FOLDER PORT: python3 -m http.server serving FOLDER on
# 127.0.0.1:PORT, stopped at exit, its log in $work/http-PORT.log; returns
# once the tree's product list (products/acme.lst) answers.
serve_static() {
  (cd "$1" && exec python3 -m http.server --bind 127.0.0.1 "$2") >"$work/http-$2.log" 2>&1 &
  pids+=($!)
  wait_for_url "http://127.0.0.1:$2/products/acme.lst"
}
