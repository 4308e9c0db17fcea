# Builds the bundled demo product (demo/product) the one way that the demo
# command and the end-to-end tests share.
#
#   make_demo_product OUTDIR [VERSION]
#
# VERSION is 1 (the default) or 2; version 2 changes exactly one file of the
# main fileset (its readme). OUTDIR (created when missing; what an earlier
# build put there is replaced) gets
#
#   OUTDIR/demo.desc                 the product description (install mode)
#   OUTDIR/DEMO.pka, DEMO_DOCS.pka   the archives, beside the description
#   OUTDIR/uninstall.pka             the installer itself (Updater and rename,
#                                    placed in the sandbox folder), which the
#                                    installer takes along with the main
#                                    fileset, so that the uninstall entry's
#                                    command works and updates can replace it
#   OUTDIR/repo/archives/*.pka       a package server repository of the same
#   OUTDIR/repo/products/DEMO.txt    version (pkgserver --repo OUTDIR/repo)
#
#   write_demo_update_list FILE URL
#
# writes an update list (".pkl") whose `listsrc` names the package server at
# URL (http://127.0.0.1:PORT/tollan/cgi-bin/package.pl): the installer run on
# it brings an installed demo product up to the server's version.
#
# The tools come from the build folder: $pkatool, else $ORVA_BUILD/pkatool
# (ORVA_BUILD defaults to build/asan). The program packed into the product is
# $DEMO_APP, else $ORVA_BUILD/DemoApp; a program named *.exe (the Windows
# build's) is packed as DemoApp.exe with the Windows overlay. The installer
# packed is $DEMO_UPDATER (else $ORVA_BUILD/Updater) with the rename helper
# beside it; DEMO_LARGE_FILES=N adds N new files of 1 MiB to version 2;
# DEMO_NEW_UPDATER=1 packs a newer copy of it (dated later, one
# byte longer), for a self-update.
#
# Signed products: DEMO_SIGN_KEY=NAME.key signs every archive (STEM.sig
# beside it, and in the repository, naming the product) with sequence number $DEMO_SIGN_SEQUENCE
# (default: ten times the version) and names the public key NAME.pub in the
# description ("pubkey"). DEMO_MAIN_OVERLAY replaces the main fileset's
# overlay (to build a product whose entries differ from the signed ones).

demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
# A relative ORVA_BUILD is resolved once, here, against the folder the
# script started in: make_demo_product may run after the script changed
# folders.
[[ -z ${ORVA_BUILD:-} ]] || ORVA_BUILD=$(realpath -m -- "$ORVA_BUILD")

demo_code=DEMO
demo_docs_code=DEMO_DOCS
demo_name="Orva Demo"
demo_docs_name=Documentation
demo_group=Extras
demo_setup_code=DEMO_SETUP
# Who publishes the demo: the uninstall entry's Publisher and, in a signed
# build, the name the choice page shows as verified.
demo_publisher="Orva Makers"
# Fixed dates (UTC) for every file and folder: two builds of one version hold
# the same fileset. The file that version 2 changes is dated later.
demo_date_v1=@1704110400  # 2024-01-01 12:00:00
demo_date_v2=@1717243200  # 2024-06-01 12:00:00

make_demo_product() {
  local out=$1 version=${2:-1}
  local build=${ORVA_BUILD:-$demo_root/build/asan}
  local tool=${pkatool:-$build/pkatool}
  local app=${DEMO_APP:-$build/DemoApp}
  local updater=${DEMO_UPDATER:-$build/Updater}
  local product=$demo_root/demo/product
  if [[ $version != 1 && $version != 2 ]]; then
    echo "make_demo_product: the version is 1 or 2, not '$version'" >&2
    return 1
  fi
  [[ -x $tool ]] || { echo "make_demo_product: not built: $tool" >&2; return 1; }
  [[ -f $app ]] || { echo "make_demo_product: not built: $app" >&2; return 1; }
  local exe= changed=()
  [[ $app == *.exe ]] && exe=.exe
  local helper
  helper=$(dirname "$updater")/rename$exe
  for file in "$updater" "$helper"; do
    [[ -f $file ]] || { echo "make_demo_product: not built: $file" >&2; return 1; }
  done

  local program=DemoApp$exe overlay=$product/main.overlay.pkl
  local setup_overlay=$product/setup.overlay.pkl
  if [[ -n $exe ]]; then
    overlay=$product/main.overlay-win32.pkl
    setup_overlay=$product/setup.overlay-win32.pkl
  fi
  overlay=${DEMO_MAIN_OVERLAY:-$overlay}

  [[ -n $out ]] || { echo "make_demo_product: no output folder" >&2; return 1; }
  # Only what an earlier build made is replaced.
  local stage=$out/.stage
  rm -rf "$stage" "$out/repo" "$out/demo.desc" "$out/$demo_code.pka" "$out/$demo_docs_code.pka" \
    "$out/uninstall.pka" "$out"/*.sig
  mkdir -p "$out/repo/archives" "$out/repo/products" "$stage/main" "$stage/docs" \
    "$stage/setup/$demo_name"
  cp "$updater" "$stage/setup/$demo_name/Updater$exe"
  cp "$helper" "$stage/setup/$demo_name/rename$exe"
  if [[ ${DEMO_NEW_UPDATER:-} == 1 ]]; then
    printf '\n' >>"$stage/setup/$demo_name/Updater$exe"
    changed+=("$stage/setup/$demo_name/Updater$exe")
  fi
  cp -R "$product/main/$demo_name" "$stage/main/"
  cp -R "$product/docs/$demo_name" "$stage/docs/"
  cp "$app" "$stage/main/$demo_name/$program"
  chmod 0755 "$stage/main/$demo_name/$program"
  if [[ $version == 2 ]]; then
    local file
    while IFS= read -r -d '' file; do
      file=${file#"$product/version2/main/"}
      cp "$product/version2/main/$file" "$stage/main/$file"
      changed+=("$stage/main/$file")
    done < <(find "$product/version2/main" -type f -print0)
  fi
  # DEMO_LARGE_FILES=N: version 2 also brings N new files of 1 MiB that do
  # not compress (Data/partK.bin), so that an update moves real bytes.
  if [[ $version == 2 && ${DEMO_LARGE_FILES:-0} -gt 0 ]]; then
    mkdir -p "$stage/main/$demo_name/Data"
    python3 - "$stage/main/$demo_name/Data" "$DEMO_LARGE_FILES" <<'PY' || return 1
import random, sys
rng = random.Random(11)
for k in range(1, int(sys.argv[2]) + 1):
    open(f"{sys.argv[1]}/part{k}.bin", "wb").write(rng.randbytes(1 << 20))
PY
    changed+=("$stage/main/$demo_name/Data"/part*.bin)
  fi
  # Dated last, so that copying in a changed file moves no folder's date.
  find "$stage" -exec touch -h -d "$demo_date_v1" {} +
  if ((${#changed[@]} > 0)); then touch -d "$demo_date_v2" "${changed[@]}"; fi

  # The documentation does not change in version 2, so it keeps its version.
  "$tool" pack "$stage/main/$demo_name" -o "$out/$demo_code.pka" --code "$demo_code" \
    --name "$demo_name" --version "$version.0" --overlay "$overlay" >/dev/null || return 1
  "$tool" pack "$stage/docs/$demo_name" -o "$out/$demo_docs_code.pka" --code "$demo_docs_code" \
    --name "$demo_docs_name" --version 1.0 >/dev/null || return 1
  "$tool" pack "$stage/setup/$demo_name" -o "$out/uninstall.pka" --code "$demo_setup_code" \
    --name Installer --version 1.0 --overlay "$setup_overlay" --no-uninstall >/dev/null || return 1
  "$tool" desc -o "$out/demo.desc" --code "$demo_code" --name "$demo_name" --version "$version.0" \
    --install-name "$demo_name" --internet no \
    "$out/$demo_code.pka" "$out/$demo_docs_code.pka" --optional --default --grp "$demo_group" \
    >/dev/null || return 1
  sed -i "0,/<product /s|<product |<product publisher=\"$demo_publisher\" |" "$out/demo.desc"
  rm -rf "$stage"
  if [[ -n ${DEMO_SIGN_KEY:-} ]]; then
    "$tool" sign --key "$DEMO_SIGN_KEY" --sequence "${DEMO_SIGN_SEQUENCE:-$((version * 10))}" \
      --product-name "$demo_name" --install-name "$demo_name" --publisher "$demo_publisher" \
      "$out/$demo_code.pka" "$out/$demo_docs_code.pka" "$out/uninstall.pka" >/dev/null || return 1
    local pubkey
    pubkey=$(cat "${DEMO_SIGN_KEY%.key}.pub") || return 1
    # Base64 holds "/" and "+", never "|".
    sed -i "0,/<product /s|<product |<product pubkey=\"$pubkey\" |" "$out/demo.desc"
    cp "$out/$demo_code.sig" "$out/$demo_docs_code.sig" "$out/repo/archives/"
    cp "$out/uninstall.sig" "$out/repo/archives/$demo_setup_code.sig"
  fi

  cp "$out/$demo_code.pka" "$out/$demo_docs_code.pka" "$out/repo/archives/"
  cp "$out/uninstall.pka" "$out/repo/archives/$demo_setup_code.pka"
  cat >"$out/repo/products/$demo_code.txt" <<MANIFEST
# The demo product, version $version.0, as the package server offers it.
code: $demo_code
name: $demo_name
version: $version.0
attrs: install_name="$demo_name" internet="no" publisher="$demo_publisher"
archive: $demo_setup_code
archive: $demo_code
archive: $demo_docs_code optional default grp="$demo_group"
MANIFEST
}

# Where a hermetic HOME keeps what the installer makes for the demo.
programs_of() { echo "$1/.local/opt/$demo_name"; }
sandbox_of() { echo "$1/.local/share/Varnholt/Internet"; }
menu_of() { echo "$1/.local/share/applications/Varnholt"; }

write_demo_update_list() {
  local file=$1 url=$2
  printf '<product code="%s" name="%s" internet="no" listsrc="%s">\r\n</product>\r\n' \
    "$demo_code" "$demo_name" "$url" >"$file"
}
