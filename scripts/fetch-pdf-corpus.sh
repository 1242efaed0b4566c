#!/usr/bin/env bash
# Fetches real-world PDFs for the append tests: the test files of Debian's qpdf source package
# (valid, damaged, encrypted and odd files from many producers). They are unpacked under
# .cache/pdf-corpus and never committed. A failure here leaves the corpus absent; the tests
# that need it then skip and say why. Each file is also read once by qpdf and pdftotext, the
# tools the tests compare against, into $dest/.readings: every build's test run takes these
# readings of the input files instead of running the tools on them again.
set -uo pipefail
cd "$(dirname "$0")/.."
dest=.cache/pdf-corpus

# read_corpus: the readings, made again when the tools that made them have changed. The test
# compares its own tools with the first lines kept in .readings/tools.
read_corpus() {
  local readings=$dest/.readings tools
  tools=$({ qpdf --version 2>&1 | head -n 1; pdftotext -v 2>&1 | head -n 1; }) || return 0
  [[ -f $readings/tools && $(<"$readings/tools") == "$tools" ]] && return 0
  rm -rf "$readings" "$readings.new"
  mkdir -p "$readings.new"
  find "$dest" -maxdepth 1 -name '*.pdf' -print0 |
    xargs -0 -P "${VELLOX_JOBS:-$(nproc)}" -n 8 sh -c '
      out=$0
      for file; do
        name=${file##*/}
        qpdf --check "$file" >/dev/null 2>&1
        echo $? >"$out/$name.status"
        pdftotext -q -enc UTF-8 "$file" "$out/$name.txt" >/dev/null 2>&1
      done' "$readings.new"
  printf '%s\n' "$tools" >"$readings.new/tools"
  mv "$readings.new" "$readings"
}

if [[ -f $dest/.complete ]]; then
  read_corpus
  exit 0
fi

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
read_corpus
echo "fetch-pdf-corpus: $(find "$dest" -maxdepth 1 -name '*.pdf' | wc -l) files in $dest, read by qpdf and pdftotext"
