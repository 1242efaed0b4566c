#!/usr/bin/env bash
# Fetches real-world PDFs for the append tests: the test files of Debian's qpdf source package
# (valid, damaged, encrypted and odd files from many producers). They are unpacked under
# .cache/pdf-corpus and never committed. A failure here leaves the corpus absent; the tests
# that need it then skip and say why.
set -uo pipefail
cd "$(dirname "$0")/.."
dest=.cache/pdf-corpus
[[ -f $dest/.complete ]] && exit 0

source scripts/lib/deb-src.sh
ensure_deb_src || { echo "fetch-pdf-corpus: apt-get update failed" >&2; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get source --download-only -qq qpdf >/dev/null); then
  echo "fetch-pdf-corpus: could not download the qpdf source package; corpus tests will skip" >&2
  exit 0
fi
orig=$(ls "$work"/qpdf_*.orig.tar.* 2>/dev/null | head -1)
if [[ -z $orig ]]; then
  echo "fetch-pdf-corpus: no qpdf source archive found; corpus tests will skip" >&2
  exit 0
fi
rm -rf "$dest"
mkdir -p "$dest"
tar -xf "$orig" -C "$work" --wildcards '*.pdf' 2>/dev/null
# Flatten into one folder; names keep their directory so they stay unique.
find "$work" -name '*.pdf' -type f | while read -r f; do
  rel=${f#"$work"/}
  rel=${rel#*/}
  cp "$f" "$dest/${rel//\//__}"
done
touch "$dest/.complete"
echo "fetch-pdf-corpus: $(find "$dest" -name '*.pdf' | wc -l) files in $dest"
