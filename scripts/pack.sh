#!/usr/bin/env bash
# Packs the npm package with the prebuilt addon of the release build: stages the package in
# build/package/ with prebuilds/<platform>-<arch>[-musl]/ (today linux-x64, glibc) and writes
# build/vellox-pdf-<version>.tgz. The repository itself gets no prebuilds, so a checkout
# keeps loading its own fresh build.
set -euo pipefail
cd "$(dirname "$0")/.."
stage=build/package
rm -rf "$stage"
mkdir -p "$stage"

addon=build/binding/vellox_pdf_napi.node
[[ -f $addon ]] || { echo "pack: $addon is missing: run scripts/build.sh first" >&2; exit 1; }
mkdir -p "$stage/prebuilds/linux-x64"
cp "$addon" "$stage/prebuilds/linux-x64/"
# Debug information stays with the build; the package carries the code.
strip --strip-debug "$stage/prebuilds/linux-x64/vellox_pdf_napi.node"

cp -r package.json README.md index.js index.d.ts examples "$stage/"
(cd "$stage" && npm pack --silent --pack-destination ..) >/dev/null
ls build/vellox-pdf-*.tgz
