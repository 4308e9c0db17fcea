# A small product for the crash tests: two filesets, a dozen files in nested
# folders, one shortcut.
#
#   make_crash_product OUTDIR VERSION [SCALE]
#
# writes OUTDIR/crash.desc and its archives CRASH.pka and CRASH_EXTRA.pka.
# Version 2 replaces three files, adds three and leaves the rest. SCALE
# (default 0) adds that many more files to the main fileset, spread over
# nested folders, all of which version 2 replaces: the large install that a
# kill test interrupts.
#
#   make_crash_repo OUTDIR VERSION
#
# then makes OUTDIR/repo, a package server repository of that build
# (pkgserver --repo OUTDIR/repo), and
#
#   write_crash_update_list FILE URL
#
# an update list whose `listsrc` names the package server at URL
# (http://127.0.0.1:PORT/tollan/cgi-bin/package.pl).
#
# Needs $pkatool.

crash_code=CRASH
crash_name="Crash Test"

make_crash_product() {
  local out=$1 version=$2 scale=${3:-0}
  local stage=$out/.stage
  rm -rf "$stage" "$out/crash.desc" "$out"/*.pka
  mkdir -p "$stage/main/$crash_name/bin" "$stage/main/$crash_name/lib/a/b" \
    "$stage/extra/$crash_name/extra/deep"
  local main=$stage/main/$crash_name extra=$stage/extra/$crash_name
  printf 'tool one\n' >"$main/bin/tool1"
  printf 'tool two, version %s\n' "$version" >"$main/bin/tool2"
  printf 'tool three\n' >"$main/bin/tool3"
  printf 'data one, version %s\n' "$version" >"$main/lib/a/b/data1"
  printf 'data two\n' >"$main/lib/a/b/data2"
  printf 'data three\n' >"$main/lib/a/data3"
  printf 'read me, version %s\n' "$version" >"$main/readme.txt"
  printf 'extra one\n' >"$extra/extra/x1"
  printf 'extra two\n' >"$extra/extra/deep/x2"
  printf 'extra three\n' >"$extra/extra/deep/x3"
  if [[ $version == 2 ]]; then
    printf 'tool four\n' >"$main/bin/tool4"
    mkdir -p "$main/lib/a/new"
    printf 'new data\n' >"$main/lib/a/new/data4"
    printf 'extra four\n' >"$extra/extra/deep/x4"
  fi
  # File i goes into folder i % 280 (40 times 7). The folders are made by
  # one mkdir and the files by the shell itself: a program started per file
  # made building a large product take longer than installing it.
  local i folders=()
  for ((i = 0; i < scale && i < 280; i++)); do folders+=("$main/bulk/d$((i % 40))/e$((i % 7))"); done
  ((${#folders[@]} == 0)) || mkdir -p "${folders[@]}"
  for ((i = 0; i < scale; i++)); do
    printf 'bulk file %d, version %s\n' "$i" "$version" >"$main/bulk/d$((i % 40))/e$((i % 7))/f$i.dat"
  done
  # Two builds of one version hold the same filesets; what version 2
  # changes is dated later.
  find "$stage" -exec touch -h -d @1704110400 {} +
  if [[ $version == 2 ]]; then
    find "$stage" -type f \( -name tool2 -o -name data1 -o -name readme.txt -o -name tool4 \
      -o -name data4 -o -name x4 -o -name '*.dat' \) -exec touch -d @1717243200 {} +
  fi
  printf '<folder name="%s">\n\t<folder name="bin">\n\t\t<file name="tool1" link permissions="493">\n\t</folder>\n</folder>\n' \
    "$crash_name" >"$stage/main.overlay.pkl"
  "$pkatool" pack "$main" -o "$out/$crash_code.pka" --code "$crash_code" --name "$crash_name" \
    --version "$version.0" --overlay "$stage/main.overlay.pkl" >/dev/null || return 1
  "$pkatool" pack "$extra" -o "$out/${crash_code}_EXTRA.pka" --code "${crash_code}_EXTRA" \
    --name Extras --version "$version.0" >/dev/null || return 1
  "$pkatool" desc -o "$out/crash.desc" --code "$crash_code" --name "$crash_name" \
    --version "$version.0" --install-name "$crash_name" --internet no \
    "$out/$crash_code.pka" "$out/${crash_code}_EXTRA.pka" >/dev/null || return 1
  rm -rf "$stage"
}

make_crash_repo() {
  local out=$1 version=$2
  rm -rf "$out/repo"
  mkdir -p "$out/repo/archives" "$out/repo/products"
  cp "$out/$crash_code.pka" "$out/${crash_code}_EXTRA.pka" "$out/repo/archives/"
  cat >"$out/repo/products/$crash_code.txt" <<MANIFEST
code: $crash_code
name: $crash_name
version: $version.0
attrs: install_name="$crash_name" internet="no"
archive: $crash_code
archive: ${crash_code}_EXTRA
MANIFEST
}

write_crash_update_list() {
  printf '<product code="%s" name="%s" internet="no" listsrc="%s">\r\n</product>\r\n' \
    "$crash_code" "$crash_name" "$2" >"$1"
}

# crash_state HOME: what an install of the product consists of, as text:
# the program folder, the sandbox folder (records, uninstall lists), the
# shortcuts and the registry stand-in; names, types, sizes and contents
# (dates of restored records may differ; their bytes may not).
crash_state() {
  local home=$1
  (cd "$home" && for dir in .local/opt .local/share/Varnholt .local/share/applications \
    .config/orva; do
    [[ -d $dir ]] || continue
    find "$dir" -path '*/Journal' -prune -o ! -name '*.lock' -printf '%p %y %s\n' | sort
    find "$dir" -path '*/Journal' -prune -o -type f ! -name '*.lock' -print0 | sort -z |
      xargs -0 -r md5sum
  done)
}

# crash_leftovers HOME: temporary, backup, restore and journal files left.
crash_leftovers() {
  find "$1/.local" "$1/.config" \( -name '*.tmp' -o -name '*.orva-restore' -o -name '*.jnl' \
    -o -name '*.saved' \) -print
}
