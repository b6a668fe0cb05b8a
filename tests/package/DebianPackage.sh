#!/usr/bin/env bash
# The Debian package as a user gets it.
#   DebianPackage.sh build   BUILD_DIR OUT_DIR            cpack makes the .deb into OUT_DIR
#   DebianPackage.sh lintian OUT_DIR                      lintian finds no error in it
#   DebianPackage.sh install OUT_DIR SAMPLE_PICTURE       unpacked into a scratch root, its
#                                                         tilvorn-cli makes a poster, its files
#                                                         and declared dependencies are there
set -euo pipefail

deb_in() {
  local found=("$1"/tilvorn_*.deb)
  [ -f "${found[0]}" ] || { echo "no tilvorn_*.deb in $1" >&2; exit 1; }
  echo "${found[0]}"
}

case "$1" in
  build)
    rm -rf "$3"
    mkdir -p "$3"
    cd "$2"
    cpack -G DEB -B "$3" >"$3/cpack.log" 2>&1 || { cat "$3/cpack.log" >&2; exit 1; }
    deb_in "$3"
    ;;
  lintian)
    deb=$(deb_in "$2")
    # Errors fail; warnings and notes are shown for the reader of the log.
    lintian --fail-on error --allow-root --tag-display-limit 0 "$deb"
    ;;
  install)
    deb=$(deb_in "$2")
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg -x "$deb" "$root"
    for file in usr/bin/tilvorn usr/bin/tilvorn-cli usr/share/applications/tilvorn.desktop \
        usr/share/man/man1/tilvorn.1.gz usr/share/man/man1/tilvorn-cli.1.gz \
        usr/share/doc/tilvorn/copyright usr/share/doc/tilvorn/changelog.Debian.gz \
        usr/share/doc/tilvorn/en/index.html usr/share/doc/tilvorn/ru/index.html \
        usr/share/doc/tilvorn/pictures/window-en.png usr/share/doc/tilvorn/pictures/window-ru.png \
        usr/share/doc/tilvorn/pictures/gluing.png usr/share/tilvorn/English.lng; do
      [ -e "$root/$file" ] || { echo "the package lacks /$file" >&2; exit 1; }
    done
    # The libraries the programs link are declared, found by dpkg-shlibdeps.
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for library in libqt6widgets6 libqt6printsupport6 libjpeg62-turbo libpoppler-qt6 libsane1 libheif1 libcairo2; do
      grep -q "$library" <<<"$depends" || { echo "Depends does not name $library" >&2; exit 1; }
    done
    # The unpacked program on the sample picture: 600 mm wide on A4 at 300 DPI.
    out="$root/poster"
    mkdir -p "$out"
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/tilvorn-cli" poster "$3" --out "$out/sample.jpg" --width 600 \
      --sheet 210x297 --dpi 300
    count=$(find "$out" -name 'sample.jpg(*;*).JPG' | wc -l)
    echo "$count sheets"
    [ "$count" -ge 6 ] || { echo "expected at least 6 sheets, found $count" >&2; exit 1; }
    # Each sheet reads back (ImageMagick) as a JPEG picture of an A4 sheet at 300 DPI, the
    # 2480 x 3508 pixels of 210 x 297 mm.
    for sheet in "$out"/*.JPG; do
      size=$(/usr/bin/identify -format '%m %wx%h' "$sheet")
      [ "$size" = "JPEG 2480x3508" ] || { echo "$sheet: $size" >&2; exit 1; }
    done
    ;;
  *)
    sed -n '2,8p' "$0" >&2
    exit 2
    ;;
esac
