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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! orig=$(fetch_deb_source qpdf "$work"); then
  echo "fetch-pdf-corpus: no qpdf source archive; corpus tests will skip" >&2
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
