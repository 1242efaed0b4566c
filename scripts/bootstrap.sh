#!/usr/bin/env bash
# Makes a fresh machine ready: Debian packages, npm packages, configure and build.
# Downloads nothing but Debian and npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# One package per line, so additions from different branches merge cleanly.
packages=(
  build-essential
  cmake
  ninja-build
  ccache
  pkg-config
  python3
  python3-fonttools
  python3-brotli
  libharfbuzz-dev
  libpng-dev
  libhowardhinnant-date-dev
  nlohmann-json3-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  fonts-inter
  fonts-roboto-unhinted
  fonts-liberation2
  fonts-paratype
  fonts-firacode
  icc-profiles-free
  qpdf
  poppler-utils
  ghostscript
  python3-pypdf
  python3-pycryptodome
  fonts-noto-cjk
  fonts-noto-core
  fonts-noto-color-emoji
  python3-jinja2
  unicode-data
  python3-cryptography
  clang
  lld-16
  libclang-rt-14-dev
  nodejs
  npm
  mupdf-tools
  libxml2-utils
  openjdk-17-jre-headless
  libpdfbox2-java
  libactivation-java
  libjaxb-api-java
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere than Debian; only ask apt for it when there is none.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Outside libraries that our CMake builds from Debian's source packages: every
# third_party/NAME/ with a source.env.
sources=()
for env in third_party/*/source.env; do sources+=("$(basename "$(dirname "$env")")"); done
bash scripts/fetch-sources.sh "${sources[@]}"

# No install scripts: the build needs none, and one dependency's script reports to the network.
if [[ ! -d node_modules || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --ignore-scripts
fi

bash scripts/build.sh
