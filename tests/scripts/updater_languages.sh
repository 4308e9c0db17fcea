#!/usr/bin/env bash
# The installer speaks the user's language in text mode: the same install in
# German, Japanese and Arabic, chosen by LC_ALL, LC_MESSAGES and LANG in that
# order, shows the translated texts in UTF-8 and is driven by the translated
# labels; --language overrides the locale; C and POSIX, and a language
# without a table, are English; a value of --language that is no tag is a
# bad command line, told in the user's language. A description that names
# the product and a component per language ("name.de=...") shows those names;
# one without them shows the one name; the uninstall keeps showing them.
set -euo pipefail
source "$(dirname "$0")/lib/script.bash"
source "$(dirname "$0")/lib/updater.bash"
[[ -x $pkatool ]] || fail "not built: $pkatool"

dist=$work/dist
mkdir -p "$dist" "$work/src/demo/Demo" "$work/src/docs/Demo"
head -c 3072 /dev/zero >"$work/src/demo/Demo/demo.bin"
head -c 1024 /dev/zero >"$work/src/docs/Demo/readme.txt"
for code in demo docs; do
  "$pkatool" pack "$work/src/$code/Demo" -o "$dist/$code.pka" --code "$code" --name "${code^}" \
    --version 1.0 >/dev/null
done
"$pkatool" desc -o "$dist/demo.desc" --code demo --name "Demo Product" --version 1.0 \
  "$dist/demo.pka" "$dist/docs.pka" --optional --grp Extras >/dev/null

# expect_block OUTPUT LINE...: the lines follow each other in OUTPUT.
expect_block() {
  local output=$1 block
  shift
  block=$(printf '%s\n' "$@")
  [[ $output == *"$block"* ]] || fail "missing lines:
$block
in:
$output"
}

# run_in HOME INPUT VARIABLE=VALUE... -- ARGS...: run_updater with the locale
# variables given (the hermetic environment has none of its own).
run_in() {
  local home=$1 input=$2
  shift 2
  local variables=()
  while [[ $1 != -- ]]; do variables+=("$1"); shift; done
  shift
  set +e
  use_home "$home"
  printf '%b' "$input" | "${home_env[@]}" "${variables[@]}" timeout 60 "$updater" "$@" \
    >"$work/out" 2>"$work/err"
  status=$?
  set -e
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# German from LANG: the choice page, Custom Install and the install, typed
# with the German labels.
home=$(hermetic de)
programs=$home/.local/opt/
run_in "$home" 'Benutzerdefinierte Installation\nuntick Extras\nInstallieren\nBeenden\n' \
  LANG=de_DE.UTF-8 -- "$dist/demo.desc"
expect_line "$out" "Initialisierung..."
expect_line "$out" "[Einfache Installation]"
expect_line "$out" "Klicken Sie auf „Installieren“, um Demo Product zu installieren."
expect_line "$out" "Installationsort (für alle Benutzer)"
expect_line "$out" "Der Ordner „Demo“ wird im Ordner „$programs“ angelegt."
expect_line "$out" "Geben Sie eines davon ein: Einfache Installation, Benutzerdefinierte Installation, Auswählen..., Installieren, Beenden"
expect_line "$out" "Wählen Sie die Komponenten, die Sie installieren möchten:"
expect_line "$out" "Dateien, die installiert werden müssen, werden ermittelt..."
expect_line "$out" "Demo Product wurde erfolgreich installiert!"
expect_no_line "$out" "Nicht verstanden: Installieren"
expect_no_line "$out" "Install Location (for all users)"
expect_status 0 "German install"
[[ -f $programs/Demo/demo.bin && ! -e $programs/Demo/readme.txt ]] || fail "German install placed the wrong files"

# Japanese from LC_MESSAGES, which comes before LANG; the labels' "(&X)"
# mnemonics are neither shown nor typed.
home=$(hermetic ja)
run_in "$home" 'インストール\n終了\n' LANG=de_DE.UTF-8 LC_MESSAGES=ja_JP.UTF-8 -- "$dist/demo.desc"
expect_line "$out" "初期化しています..."
expect_line "$out" "[簡易インストール]"
expect_line "$out" "Demo Product をインストールするには、[インストール] ボタンをクリックしてください。"
expect_line "$out" "次のいずれかを入力してください: 簡易インストール, カスタム インストール, 選択..., インストール, 終了"
expect_line "$out" "Demo Product をインストールしています..."
expect_line "$out" "Demo Product のインストールが完了しました。"
expect_no_line "$out" "理解できません: 終了"
expect_status 0 "Japanese install"
[[ -f $home/.local/opt/Demo/demo.bin ]] || fail "Japanese install placed nothing"

# Arabic from LC_ALL, which comes before both.
home=$(hermetic ar)
run_in "$home" 'تثبيت\nخروج\n' LANG=de_DE.UTF-8 LC_MESSAGES=ja_JP.UTF-8 LC_ALL=ar_EG.UTF-8 \
  -- "$dist/demo.desc"
expect_line "$out" "جارٍ التهيئة..."
expect_line "$out" "[تثبيت سهل]"
expect_line "$out" "انقر الزر \"تثبيت\" لـتثبيت Demo Product."
expect_line "$out" "اكتب أحد ما يلي: تثبيت سهل, تثبيت مخصص, اختيار..., تثبيت, خروج"
expect_line "$out" "تم تثبيت Demo Product بنجاح!"
expect_status 0 "Arabic install"
[[ -f $home/.local/opt/Demo/demo.bin ]] || fail "Arabic install placed nothing"

# --language holds over every locale variable, in both forms; "en" and a
# language without a table are English.
home=$(hermetic override)
run_in "$home" 'Exit\n' LANG=de_DE.UTF-8 LC_ALL=ar_EG.UTF-8 -- --language ja "$dist/demo.desc"
expect_line "$out" "[簡易インストール]"
for tag in en nl; do
  run_in "$home" 'Exit\n' LANG=de_DE.UTF-8 -- "--language=$tag" "$dist/demo.desc"
  expect_line "$out" "[Easy Install]"
  expect_line "$out" 'Click the "Install" button to install Demo Product.'
  expect_status 0 "--language=$tag"
done
run_in "$home" 'Exit\n' LANG=de_DE.UTF-8 -- "$dist/demo.desc" --language pt-BR
expect_line "$out" "[Instalação fácil]"

# C and POSIX are English, whatever LANG says.
for locale in C POSIX C.UTF-8; do
  run_in "$home" 'Exit\n' LANG=ja_JP.UTF-8 "LC_ALL=$locale" -- "$dist/demo.desc"
  expect_line "$out" "[Easy Install]"
done

# A value that is no language tag: a bad command line, in the user's language.
run_in "$home" '' LANG=de_DE.UTF-8 -- --language de.UTF-8 "$dist/demo.desc"
expect_status 2 "--language de.UTF-8"
expect_line "$err" "„de.UTF-8“ ist kein Sprachcode (zum Beispiel de, pt-BR oder zh-Hans)."
[[ $err == *"[--language SPRACHE]"* ]] || fail "no German usage text: $err"

# Names per language: the product's, a component's and its group's in German and
# Japanese; in French, which the description does not name, the one name.
sed -e 's|<product code="demo" name="Demo Product"|& name.de="Demoprodukt" name.ja="デモ製品"|' \
  -e 's|name="Docs" version="1.0" optional|name="Docs" name.de="Handbuch" version="1.0" optional grp.de="Zusätze"|' \
  "$dist/demo.desc" >"$dist/named.desc"
grep -q 'name.de="Handbuch"' "$dist/named.desc" || fail "the description changed its form: $(cat "$dist/named.desc")"
home=$(hermetic named)
run_in "$home" 'Benutzerdefinierte Installation\ntick Zusätze\\Handbuch\nInstallieren\nBeenden\n' \
  LANG=de_DE.UTF-8 -- "$dist/named.desc"
expect_line "$out" "== Demoprodukt =="
expect_line "$out" "Klicken Sie auf „Installieren“, um Demoprodukt zu installieren."
expect_block "$out" "[ ] Zusätze" "  [ ] Handbuch"
expect_block "$out" "> tick Zusätze\\Handbuch" "[x] Zusätze" "  [x] Handbuch"
expect_line "$out" "Demoprodukt wurde erfolgreich installiert!"
expect_status 0 "install with German names"
[[ -f $home/.local/opt/Demo/readme.txt ]] || fail "the German component was not installed"
# The uninstall index keeps the names in every language: the uninstall shows
# them too, the component tree of a Partial Uninstall as well.
index=$home/.local/share/Varnholt/Internet/Uninstall/demo/_.pkl
[[ -f $index ]] || fail "no uninstall index at $index"
grep -q 'name.de="Demoprodukt" name.ja="デモ製品"' "$index" || fail "the index lost the names: $(cat "$index")"
run_in "$home" 'Teilweise Deinstallation\nBeenden\n' LANG=de_DE.UTF-8 -- "$index"
expect_line "$out" "== Demoprodukt =="
expect_line "$out" "Klicken Sie auf „Deinstallieren“, um Demoprodukt zu deinstallieren."
expect_block "$out" "[ ] Zusätze" "  [ ] Handbuch"
expect_status 0 "German uninstall page"
run_in "$home" 'Exit\n' LANG=ja_JP.UTF-8 -- --language fr "$dist/named.desc"
expect_line "$out" "== Demo Product =="
expect_line "$out" "Cliquez sur le bouton « Installer » pour installer Demo Product."
run_in "$home" '終了\n' LANG=ja_JP.UTF-8 -- "$dist/named.desc"
expect_line "$out" "== デモ製品 =="

echo "updater_languages: ok"
