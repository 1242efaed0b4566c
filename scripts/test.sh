#!/usr/bin/env bash
# Every test: the native suites in the release, sanitizer and musl builds, the JavaScript
# suites, then the shipped addons (the macOS one included) as files and the package as a user
# installs it. Builds and suites run one after another, each with VELLOX_JOBS jobs (all
# processors by default): nothing runs beside them, so tests with a time limit are never
# starved by a build or another suite, on a busy machine or one with two processors.
set -euo pipefail
cd "$(dirname "$0")/.."
VELLOX_JOBS=${VELLOX_JOBS:-$(nproc)}
export VELLOX_JOBS
VELLOX_ASAN=1 VELLOX_CROSS=1 bash scripts/bootstrap.sh
# Real-world PDFs for the append tests; without them those tests skip and say so.
bash scripts/fetch-pdf-corpus.sh
# Jinja2's own test suite, read as data by the template engine's differential test.
bash scripts/fetch-jinja2-tests.sh

status=0
suite() {
  echo "== $1"
  shift
  "$@" || status=1
}
suite "native tests (release build)" ctest --test-dir build --output-on-failure -j "$VELLOX_JOBS"
suite "native tests (address and undefined-behaviour sanitizers)" \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$VELLOX_JOBS"
suite "native tests (Linux musl, static programs)" ctest --test-dir build-musl --output-on-failure -j "$VELLOX_JOBS"
suite "JavaScript tests" node --test --test-concurrency="$VELLOX_JOBS" binding/test/*.test.js
echo "== the shipped addons and the package"
for target in linux-x64:build linux-x64-musl:build-musl darwin-arm64:build-macos; do
  python3 scripts/check-addon.py "${target%%:*}" "${target#*:}/binding/vellox_pdf_napi.node" || status=1
done
# The macOS addon cannot run here: the file check is all it gets, so it must catch faults.
python3 scripts/test-check-addon.py build-macos/binding/vellox_pdf_napi.node || status=1
bash scripts/check-package.sh || status=1
exit $status
