#!/usr/bin/env bash
# Fetches the test suite of Debian's jinja2 source package, which the template engine's
# differential test reads as data (templates, contexts and expected results; none of it is
# run). Unpacked under .cache/jinja2-tests and never committed. A failure leaves it absent; the
# differential test then skips and says why.
set -uo pipefail
cd "$(dirname "$0")/.."
dest=.cache/jinja2-tests
[[ -f $dest/.complete ]] && exit 0

source scripts/lib/deb-src.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! orig=$(fetch_deb_source jinja2 "$work"); then
  echo "fetch-jinja2-tests: no jinja2 source archive; the differential test will skip" >&2
  exit 0
fi
rm -rf "$dest"
mkdir -p "$dest"
tar -xf "$orig" -C "$work" --wildcards '*/tests/*.py' 2>/dev/null
find "$work" -path '*/tests/*.py' -type f -exec cp {} "$dest/" \;
touch "$dest/.complete"
echo "fetch-jinja2-tests: $(find "$dest" -name '*.py' | wc -l) files in $dest"
