#!/usr/bin/env bash
# Fetches real-world PDFs for the append tests: the test files of Debian's qpdf source package
# (valid, damaged, encrypted and odd files from many producers). They are unpacked under
# .cache/pdf-corpus and never committed. A failure here leaves the corpus absent; the tests
# that need it then skip and say why.
set -uo pipefail
cd "$(dirname "$0")/.."
dest=.cache/pdf-corpus
[[ -f $dest/.complete ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi

# apt-get source needs deb-src entries: mirror the machine's own Debian entries (deb822
# .sources files or one-line sources.list), so the same archive serves the sources.
src_list=/etc/apt/sources.list.d/vellox-deb-src.sources
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  entries=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && entries+=$(sed -e 's/^Types: deb$/Types: deb-src/' -e '/^#/d' "$f")$'\n\n'
  done
  if [[ -f /etc/apt/sources.list ]]; then
    lines=$(sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list)
    [[ -n $lines ]] && printf '%s\n' "$lines" | "${sudo[@]}" tee /etc/apt/sources.list.d/vellox-deb-src.list >/dev/null
  fi
  [[ -n $entries ]] && printf '%s' "$entries" | "${sudo[@]}" tee "$src_list" >/dev/null
  "${sudo[@]}" apt-get update -qq || { echo "fetch-pdf-corpus: apt-get update failed" >&2; exit 0; }
fi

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
