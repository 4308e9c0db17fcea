# The installer against curl on one large fetch from the package server, as
# bench/https_fetch_bench.sh and bench/proxy_fetch_bench.sh run it (sourced
# after bench/lib/timing.bash).
#
# The installer side is the real program: `Updater --quiet --no-start` on a
# product description whose listsrc names the server, with a fresh HOME each
# run. It shakes hands, fetches the list and then the one file of the
# product, a single item record of MIB MiB of random bytes, which it
# unpacks, checks and puts in place. The run log states how long the item's
# transfer took ("fetched ... in N ms"), so the transfer is timed apart from
# the rest of the run.
#
# The curl side POSTs the installer's own item request, captured once from a
# warm-up run (the server does not check the chain token), to the same URL
# and writes the reply to a file beside the install: the same bytes from the
# same server and program.
#
# The caller sets $root and $build (with Updater, pkatool and pkgserver built)
# and $work (a scratch folder), and keeps the array pids (stopped at exit);
# fail() ends the run.

fetch_mib=${MIB:-256}
fetch_runs=${RUNS:-5}
fetch_code=BIG
fetch_name="Fetch Bench"

# fetch_product: the product (one fileset, one file of $fetch_mib MiB of
# random bytes) released into $work/site, the package server's repository.
fetch_product() {
  mkdir -p "$work/src/data/$fetch_name" "$work/site/archives" "$work/site/products"
  head -c $((fetch_mib * 1024 * 1024)) /dev/urandom >"$work/src/data/$fetch_name/big.bin"
  printf 'code: %s\nname: %s\nversion: 1.0\nfileset: %s "data/%s"\n' "$fetch_code" "$fetch_name" \
    "$fetch_code" "$fetch_name" >"$work/src/product.txt"
  "$build/pkatool" release "$work/src/product.txt" --out "$work/site" >"$work/release.out" 2>&1 ||
    fail "pkatool release: $(cat "$work/release.out")"
  rm -rf "$work/site/offline"
}

# fetch_desc URL FILE: a product description that installs the product
# from the package server at URL.
fetch_desc() {
  printf '<product code="%s" name="%s" version="1.0" listsrc="%s">\r\n</product>\r\n' \
    "$fetch_code" "$fetch_name" "$1" >"$2"
}

# fetch_capture URL [UPDATER ARGS...]: a warm-up install from URL, with the
# server's program wrapped so that each request body is kept; leaves the
# item request in $work/item.request, and checks the installed file against
# its source. Every lighttpd of start_lighttpd_cgi runs the program through
# the one link that is wrapped here.
fetch_capture() {
  local url=$1 link=$work/www/tollan/cgi-bin/package.pl
  shift
  mkdir -p "$work/requests"
  cat >"$work/capture.cgi" <<CGI
#!/bin/bash
cat >"$work/requests/\$\$.body"
"$build/pkgserver" <"$work/requests/\$\$.body" 2>"$work/requests/\$\$.log"
CGI
  chmod +x "$work/capture.cgi"
  ln -sfn "$work/capture.cgi" "$link"
  fetch_installer "$url" "$@" || fail "the warm-up install failed: $(cat "$work/installer.out" "$work/installer.log")"
  cmp -s "$work/src/data/$fetch_name/big.bin" "$work/home/.local/opt/$fetch_name/big.bin" ||
    fail "the warm-up install placed other bytes"
  ln -sfn "$(realpath "$build/pkgserver")" "$link"
  local log
  log=$(grep -l "^cmd=2 archive=$fetch_code-1.0 " "$work/requests"/*.log) || fail "no item request was captured"
  cp "${log%.log}.body" "$work/item.request"
}

# fetch_installer URL [UPDATER ARGS...]: one install from URL into a fresh
# HOME that trusts the test authority; sets $fetch_ms to the item's
# transfer time from the run log.
fetch_installer() {
  local url=$1 home=${work:?}/home
  shift
  rm -rf "$home"
  mkdir -p "$home/tmp" "$home/.config"
  printf '[network]\nca_file=%s\n' "$work/pki/ca.pem" >"$home/.config/Varnholt Internet Installer.ini"
  fetch_desc "$url" "$work/fetch.desc"
  rm -f "$work/installer.log"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$home" TMPDIR="$home/tmp" "$build/Updater" --quiet --no-start --log "$work/installer.log" \
    "$@" "$work/fetch.desc" </dev/null >"$work/installer.out" 2>&1 || return 1
  [[ $(stat -c %s "$home/.local/opt/$fetch_name/big.bin") -eq $((fetch_mib * 1024 * 1024)) ]] || return 1
  fetch_ms=$(sed -n "s|.* fetched .*#$fetch_code-1.0 item /$fetch_name/big.bin: [0-9]* bytes in \([0-9]*\) ms$|\1|p" \
    "$work/installer.log")
  [[ -n $fetch_ms ]] || return 1
}

# fetch_curl URL [CURL ARGS...]: curl POSTs the captured item request to URL
# and writes the reply beside the install; sets $curl_bytes.
fetch_curl() {
  local url=$1
  shift
  rm -f "$work/curl.out"
  curl -sS --fail --cacert "$work/pki/ca.pem" -H 'Content-Type: x-varnholt/package' \
    --data-binary @"$work/item.request" -o "$work/curl.out" -w '%{size_download}' "$@" "$url" \
    >"$work/curl.size" 2>"$work/curl.err" || return 1
  curl_bytes=$(cat "$work/curl.size")
  ((curl_bytes > fetch_mib * 1024 * 1024)) || return 1
}

# fetch_pair LABEL URL "UPDATER ARGS" "CURL ARGS": $fetch_runs runs of each,
# alternating which goes first; prints each run, then the median and worst
# of each side and the ratios. The installer's whole run and its logged
# transfer are both set against curl.
fetch_pair() {
  local label=$1 url=$2 a b i who
  local -a updater_args curl_args
  read -r -a updater_args <<<"$3"
  read -r -a curl_args <<<"$4"
  local -a whole=() transfer=() curls=()
  echo "== $label: $url"
  for ((i = 1; i <= fetch_runs; i++)); do
    local t_whole t_curl order="installer curl"
    ((i % 2)) || order="curl installer"
    for who in $order; do
      if [[ $who == installer ]]; then
        a=$(now)
        fetch_installer "$url" "${updater_args[@]}" ||
          fail "$label: the install failed: $(cat "$work/installer.out" "$work/installer.log")"
        b=$(now)
        t_whole=$(elapsed "$a" "$b")
        rm -rf "${work:?}/home"
      else
        a=$(now)
        fetch_curl "$url" "${curl_args[@]}" || fail "$label: curl failed: $(cat "$work/curl.err")"
        b=$(now)
        t_curl=$(elapsed "$a" "$b")
        rm -f "$work/curl.out"
      fi
    done
    whole+=("$t_whole")
    transfer+=("$(awk -v ms="$fetch_ms" 'BEGIN { printf "%.3f", ms / 1000 }')")
    curls+=("$t_curl")
    echo "run $i: installer ${t_whole}s (transfer ${transfer[-1]}s), curl ${t_curl}s ($curl_bytes bytes)"
  done
  local mw ww mt wt mc wc
  read -r _ mw _ ww <<<"$(stats "${whole[@]}")"
  read -r _ mt _ wt <<<"$(stats "${transfer[@]}")"
  read -r _ mc _ wc <<<"$(stats "${curls[@]}")"
  printf '%-44s %8s %8s\n' "$label, $fetch_runs runs" median worst
  printf '%-44s %7ss %7ss\n' "installer, whole run" "$mw" "$ww"
  printf '%-44s %7ss %7ss\n' "installer, item transfer" "$mt" "$wt"
  printf '%-44s %7ss %7ss\n' "curl" "$mc" "$wc"
  printf '%-44s %8s %8s   (goal: <= 1.2)\n' "whole run / curl" "$(ratio "$mw" "$mc")" "$(ratio "$ww" "$wc")"
  printf '%-44s %8s %8s\n' "transfer / curl" "$(ratio "$mt" "$mc")" "$(ratio "$wt" "$wc")"
}
