#!/usr/bin/env bash
# Gathers a larger development corpus for the fuzz targets, never committed: the PNG test
# images of Debian's libpng1.6 source package and the font files of the installed Debian
# font packages (TrueType, CFF and collections).
# Usage: fetch_dev_corpus.sh OUT_DIR   -> OUT_DIR/fonts, OUT_DIR/images
set -euo pipefail
out=$(realpath -m "${1:?usage: fetch_dev_corpus.sh OUT_DIR}")
mkdir -p "$out/fonts" "$out/images" "$out/src"
cd "$out/src"
if ! ls libpng1.6_*.orig.tar.* >/dev/null 2>&1; then
  apt-get source --download-only libpng1.6
fi
tar -xf libpng1.6_*.orig.tar.* --wildcards '*.png' --one-top-level=libpng
find libpng -name '*.png' -size -256k -exec cp -t "$out/images" {} +
# Several packages ship files of the same name: keep each under a name made unique by its path.
find /usr/share/fonts \( -name '*.ttf' -o -name '*.otf' -o -name '*.ttc' \) -size -2M |
  while read -r f; do cp "$f" "$out/fonts/$(printf %s "$f" | md5sum | cut -c1-8)-${f##*/}"; done
echo "corpus: $(ls "$out/fonts" | wc -l) fonts, $(ls "$out/images" | wc -l) images in $out"
