#!/usr/bin/env bash
# The bundled demo product as make_demo_product builds it: archives whose
# every record verifies, the main fileset with its program marked to start
# and to get a shortcut, version 2 differing from version 1 in exactly one
# file, a description that offers the documentation as an optional default
# component under "Extras", a repository the package server serves in full,
# and an update list that sends the installer to that server. The installer
# shows the choice page for it, and the demo program reports the launch file
# the installer leaves for it.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
source "$(dirname "$0")/lib/demo_product.bash"
pkgserver=$build/pkgserver
pkgload=$build/pkgload
demo_app=$build/DemoApp
require_built "$pkatool" "$pkgserver" "$pkgload" "$demo_app"
source "$(dirname "$0")/lib/pkgserver.bash"

make_demo_product "$work/v1" 1 || fail "version 1 was not built"
make_demo_product "$work/v2" 2 || fail "version 2 was not built"

# 1. Every record verifies; the repository holds the same archives.
for version in v1 v2; do
  for code in DEMO DEMO_DOCS; do
    "$pkatool" verify "$work/$version/$code.pka" >/dev/null ||
      fail "$version/$code.pka does not verify: $("$pkatool" verify "$work/$version/$code.pka")"
    cmp -s "$work/$version/$code.pka" "$work/$version/repo/archives/$code.pka" ||
      fail "the repository's $code.pka differs from the one beside $version/demo.desc"
  done
done

# list_files ARCHIVE FIELD...: one line per file of the archive's fileset:
# its path and the named attributes (a flag as its name, a value as
# name=value, absent ones left out).
list_files() {
  local archive=$1
  shift
  "$pkatool" list "$archive" | awk -v fields="$*" '
    function attribute(line, name,    m) {
      if (match(line, " " name "=\"[^\"]*\"")) return substr(line, RSTART + 1, RLENGTH - 1)
      if (match(line, " " name "[ >]")) return name
      return ""
    }
    function entry_name(line) {
      match(line, " name=\"[^\"]*\"")
      return substr(line, RSTART + 7, RLENGTH - 8)
    }
    BEGIN { count = split(fields, wanted, " ") }
    /<folder / { path[++depth] = entry_name($0) }
    /<\/folder>/ { depth-- }
    /<file / {
      line = ""
      for (i = 1; i <= depth; i++) line = line path[i] "/"
      line = line entry_name($0)
      for (i = 1; i <= count; i++) {
        value = attribute($0, wanted[i])
        if (value != "") line = line " " value
      }
      print line
    }'
}

# 2. What each fileset holds and which file is the program.
marks=$(list_files "$work/v1/DEMO.pka" launch link permissions)
expected=$'Orva Demo/DemoApp launch link permissions="493"\nOrva Demo/license.txt\nOrva Demo/readme.txt'
[[ $marks == "$expected" ]] || fail "main fileset of version 1:
$marks
expected:
$expected"
docs=$(list_files "$work/v1/DEMO_DOCS.pka" launch link)
[[ $docs == "Orva Demo/Documentation/guide.txt" ]] || fail "documentation fileset: $docs"
"$pkatool" list "$work/v1/DEMO.pka" | grep -q '^<fileset code="DEMO" name="Orva Demo" version="1.0" ' ||
  fail "main fileset identity: $("$pkatool" list "$work/v1/DEMO.pka" | head -1)"
"$pkatool" list "$work/v2/DEMO.pka" | grep -q '^<fileset code="DEMO" name="Orva Demo" version="2.0" ' ||
  fail "main fileset identity of version 2: $("$pkatool" list "$work/v2/DEMO.pka" | head -1)"

# 3. Version 2 changes exactly the readme: same dates, sizes and checksums for
# everything else, so an update fetches one file.
content() { list_files "$1" mdate datalen datachk; }
changed=$(diff <(content "$work/v1/DEMO.pka") <(content "$work/v2/DEMO.pka") | grep '^>' || true)
[[ $(wc -l <<<"$changed") -eq 1 && $changed == "> Orva Demo/readme.txt "* ]] ||
  fail "version 2 should change only the readme:
$changed"
v1_readme=$(content "$work/v1/DEMO.pka" | grep '^Orva Demo/readme.txt ')
v2_readme=$(content "$work/v2/DEMO.pka" | grep '^Orva Demo/readme.txt ')
[[ ${v2_readme#* mdate=\"} > ${v1_readme#* mdate=\"} ]] || fail "version 2's readme is not newer"
[[ $(content "$work/v1/DEMO_DOCS.pka") == "$(content "$work/v2/DEMO_DOCS.pka")" ]] ||
  fail "the documentation changed in version 2"

# 4. The description: the product and its publisher, the main fileset, the
# optional default documentation under Extras; no list source, and
# "internet" off so that "Start It Now!" starts the program directly.
desc=$(tr -d '\r' <"$work/v1/demo.desc")
# (pkatool writes it as UTF-8 and declares so with the byte-order mark.)
expected=$'\xEF\xBB\xBF<product publisher="Orva Makers" code="DEMO" name="Orva Demo" version="1.0" install_name="Orva Demo" internet="no">
\t<fileset code="DEMO" name="Orva Demo" version="1.0">
\t</fileset>
\t<fileset code="DEMO_DOCS" name="Documentation" version="1.0" optional default grp="Extras">
\t</fileset>
</product>'
[[ $desc == "$expected" ]] || fail "description:
$desc
expected:
$expected"
grep -qxF 'version: 2.0' "$work/v2/repo/products/DEMO.txt" || fail "manifest of version 2:
$(cat "$work/v2/repo/products/DEMO.txt")"

# 5. The choice page: Easy Install takes the documentation, Custom Install
# shows it ticked under Extras and lets it go.
home=$(hermetic choice)
run_updater "$home" 'Custom Install\nuntick Extras\nEasy Install\nExit\n' "$work/v1/demo.desc"
expect_line "$out" "== Orva Demo =="
expect_line "$out" "[Easy Install]"
expect_line "$out" 'Click the "Install" button to install Orva Demo.'
expect_line "$out" "The directory \"Orva Demo\" will be created in the directory \"$home/.local/opt/\"."
expect_line "$out" "Type one of: Easy Install, Custom Install, Choose..., Install, Exit"
[[ $out == *$'> Custom Install\n[Custom Install]\nSelect the components to install:\n[x] Extras\n  [x] Documentation\n'* ]] ||
  fail "Custom Install should show the documentation ticked under Extras:
$out"
[[ $out == *$'> untick Extras\n[ ] Extras\n  [ ] Documentation\n'* ]] ||
  fail "untick Extras should clear the documentation:
$out"
[[ $status -eq 0 ]] || fail "choice page: status $status
$out"

# 6. The repository of version 2 serves the product: every record of both
# filesets verifies through the server, and the update list leads the
# installer to it.
start_standalone --repo "$work/v2/repo"
url=http://127.0.0.1:$port/tollan/cgi-bin/package.pl
load=$("$pkgload" --url "$url" --product DEMO --clients 1 --fetches 6 2>&1) ||
  fail "pkgload: $load"
grep -q '^list: 6 items in 3 filesets,' <<<"$load" || fail "pkgload list: $load"
grep -qxF 'errors: 0' <<<"$load" || fail "pkgload errors: $load"
write_demo_update_list "$work/update.pkl" "$url"
home=$(hermetic update)
run_updater "$home" 'Exit\n' "$work/update.pkl"
grep -q '^cmd=1 product=DEMO -> 0$' "$work/standalone.log" ||
  fail "the update list did not reach the server:
$(cat "$work/standalone.log")
$out"
expect_line "$out" "Searching for installed components..."

# 7. The demo program: one line when started by hand; the launch file's mode
# byte when the installer started it, the file then used up. With a report
# file the lines go there only: the program shares the installer's terminal,
# and the demo script shows the report, so printing both shows them twice.
apptmp=$work/apptmp
mkdir -p "$apptmp"
app_out=$(TMPDIR=$apptmp "$demo_app")
[[ $app_out == "Demo App ran" ]] || fail "started by hand: $app_out"
for mode in 0 1; do
  # Written at 2004-01-01 00:00:00, then the mode byte and two empty texts.
  printf "\\274\\031\\023\\200\\00${mode}\\000\\000" >"$apptmp/tollan_DEMO.lch"
  rm -f "$work/report"
  app_out=$(TMPDIR=$apptmp DEMO_APP_REPORT=$work/report "$demo_app")
  [[ -z $app_out ]] || fail "mode $mode: printed beside the report: $app_out"
  report=$(cat "$work/report")
  expect_line "$report" "Demo App ran"
  grep -q "^Found launch file $apptmp/tollan_DEMO.lch, mode byte $mode " <<<"$report" ||
    fail "mode $mode: $report"
  [[ ! -e $apptmp/tollan_DEMO.lch ]] || fail "mode $mode: the launch file was left"
done
printf 'short' >"$apptmp/tollan_DEMO.lch"
app_out=$(TMPDIR=$apptmp "$demo_app")
expect_line "$app_out" "Launch file $apptmp/tollan_DEMO.lch is not a launch file"
echo "ok"
