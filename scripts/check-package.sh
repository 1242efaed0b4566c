#!/usr/bin/env bash
# Packs the package and installs the tarball into an empty scratch project outside the
# repository, as a user would, then renders the example there and reads the PDF back: the
# addon must load from the package's prebuilds alone, the one for this machine's C library.
set -euo pipefail
cd "$(dirname "$0")/.."
tarball=$(bash scripts/pack.sh)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(
  cd "$scratch"
  npm init -y >/dev/null
  npm install --no-audit --no-fund --ignore-scripts "$OLDPWD/$tarball" >/dev/null
  node node_modules/vellox-pdf/examples/invoice/render.js "$scratch/invoice.pdf"
  node -e "
    const vellox = require('vellox-pdf');
    const { pdf } = vellox.render('<p>{{ who }} from the package</p>', { data: { who: 'Hello' } });
    require('node:fs').writeFileSync('hello.pdf', pdf);
    const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
    require('node:fs').writeFileSync('loaded.txt', loaded.join('\\n'));"
  for platform in linux-x64 linux-x64-musl darwin-arm64; do
    [[ -f node_modules/vellox-pdf/prebuilds/$platform/vellox_pdf_napi.node ]] ||
      { echo "check-package: the package has no $platform addon" >&2; exit 1; }
  done
)
number=$(node -p "require('./examples/invoice/data.json').number")
text=$(pdftotext "$scratch/invoice.pdf" -)
grep -qF "$number" <<<"$text" || { echo "check-package: the invoice does not read back its number $number" >&2; exit 1; }
grep -qx 'Hello from the package' <(pdftotext "$scratch/hello.pdf" - | sed 's/^\s*//;s/\s*$//') ||
  { echo "check-package: the rendered text does not read back" >&2; exit 1; }
expected=$scratch/node_modules/vellox-pdf/prebuilds/linux-x64/vellox_pdf_napi.node
[[ $(<"$scratch/loaded.txt") == "$expected" ]] ||
  { echo "check-package: loaded $(<"$scratch/loaded.txt"), not $expected" >&2; exit 1; }
[[ ! -e $scratch/node_modules/vellox-pdf/build ]] || { echo "check-package: the package carries a build folder" >&2; exit 1; }
echo "check-package: $tarball installs into an empty project and renders the example"
