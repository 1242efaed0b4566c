#!/usr/bin/env bash
# Packs the npm package with the prebuilt addons of the shipped targets (Linux x86-64, glibc
# and musl; macOS arm64): stages the
# package in build/package/ with prebuilds/<platform>-<arch>[-musl]/vellox_pdf_napi.node and
# writes build/vellox-pdf-<version>.tgz. The repository itself gets no prebuilds, so a checkout
# keeps loading its own fresh build. Needs `VELLOX_CROSS=1 scripts/build.sh` first.
set -euo pipefail
cd "$(dirname "$0")/.."
stage=build/package
rm -rf "$stage" build/vellox-pdf-*.tgz
mkdir -p "$stage"

for target in linux-x64:build linux-x64-musl:build-musl darwin-arm64:build-macos; do
  platform=${target%%:*}
  addon=${target#*:}/binding/vellox_pdf_napi.node
  [[ -f $addon ]] || { echo "pack: $addon is missing: run VELLOX_CROSS=1 scripts/build.sh first" >&2; exit 1; }
  mkdir -p "$stage/prebuilds/$platform"
  cp "$addon" "$stage/prebuilds/$platform/"
done
# Debug information stays with the builds; the package carries the code. The macOS addon has
# none, and its code signature must stay intact: it is copied as linked.
strip --strip-debug "$stage"/prebuilds/linux-x64*/vellox_pdf_napi.node

cp -r package.json README.md index.js index.d.ts examples "$stage/"
(cd "$stage" && npm pack --silent --pack-destination ..) >/dev/null
ls build/vellox-pdf-*.tgz
