#!/usr/bin/env bash
# Packs the npm package with the three prebuilt addons (run scripts/build.sh with VELLOX_CROSS=1
# first): stages the package in build/package/ with prebuilds/<platform>-<arch>[-musl]/ and
# writes build/vellox-pdf-<version>.tgz. The repository itself gets no prebuilds, so a checkout
# keeps loading its own fresh build.
set -euo pipefail
cd "$(dirname "$0")/.."
stage=build/package
rm -rf "$stage"
mkdir -p "$stage"

put() {
  local from=$1 tag=$2
  [[ -f $from ]] || { echo "pack: $from is missing; build with VELLOX_CROSS=1 first" >&2; exit 1; }
  mkdir -p "$stage/prebuilds/$tag"
  cp "$from" "$stage/prebuilds/$tag/vellox_pdf_napi.node"
}
put build/binding/vellox_pdf_napi.node linux-x64
put build-musl/binding/vellox_pdf_napi.node linux-x64-musl
put build-macos/binding/vellox_pdf_napi.node darwin-arm64
# Debug information stays with the builds; the package carries the code.
strip --strip-debug "$stage/prebuilds/linux-x64/vellox_pdf_napi.node" \
  "$stage/prebuilds/linux-x64-musl/vellox_pdf_napi.node"

cp -r package.json README.md index.js index.d.ts examples "$stage/"
(cd "$stage" && npm pack --silent --pack-destination ..) >/dev/null
ls build/vellox-pdf-*.tgz
