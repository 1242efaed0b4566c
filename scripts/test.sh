#!/usr/bin/env bash
# Every test: the native suites in the release, sanitizer and musl builds, the JavaScript
# suites, then the shipped addons (the macOS one included) as files and the package as a user
# installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
VELLOX_ASAN=1 VELLOX_CROSS=1 bash scripts/bootstrap.sh
# Real-world PDFs for the append tests; without them those tests skip and say so.
bash scripts/fetch-pdf-corpus.sh
# Jinja2's own test suite, read as data by the template engine's differential test.
bash scripts/fetch-jinja2-tests.sh

jobs=${VELLOX_JOBS:-$(nproc)}
status=0
# The three native runs go side by side: each ends in a few long tests that leave most
# processors idle. Each run's report is shown whole, in turn.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
ctest --test-dir build --output-on-failure -j "$jobs" >"$logs/release" 2>&1 &
release=$!
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" >"$logs/asan" 2>&1 &
asan=$!
ctest --test-dir build-musl --output-on-failure -j "$jobs" >"$logs/musl" 2>&1 &
musl=$!
for run in "release:release build" "asan:address and undefined-behaviour sanitizers" \
           "musl:Linux musl, static programs"; do
  name=${run%%:*}
  wait "${!name}" || status=1
  echo "== native tests (${run#*:})"
  cat "$logs/$name"
done
echo "== JavaScript tests"
node --test binding/test/*.test.js || status=1
echo "== the shipped addons and the package"
for target in linux-x64:build linux-x64-musl:build-musl darwin-arm64:build-macos; do
  python3 scripts/check-addon.py "${target%%:*}" "${target#*:}/binding/vellox_pdf_napi.node" || status=1
done
# The macOS addon cannot run here: the file check is all it gets, so it must catch faults.
python3 scripts/test-check-addon.py build-macos/binding/vellox_pdf_napi.node || status=1
bash scripts/check-package.sh || status=1
exit $status
