#!/usr/bin/env bash
# Every test: the native suites in the release, sanitizer and musl builds, the JavaScript
# suites, then the shipped addons (the macOS one included) as files and the package as a user
# installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The cross builds are configured here, beside the glibc builds, and built below.
VELLOX_ASAN=1 VELLOX_CROSS=prepare bash scripts/bootstrap.sh
# Real-world PDFs for the append tests; without them those tests skip and say so.
bash scripts/fetch-pdf-corpus.sh
# Jinja2's own test suite, read as data by the template engine's differential test.
bash scripts/fetch-jinja2-tests.sh

jobs=${VELLOX_JOBS:-$(nproc)}
status=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The cross builds run while the glibc builds are tested, at a lower priority: the test runs
# end in a few long tests that leave most processors idle, which the compiles take up.
VELLOX_CROSS=1 nice -n 10 bash scripts/build.sh >"$logs/cross" 2>&1 &
cross=$!
# Each run's report is shown whole, in turn.
ctest --test-dir build --output-on-failure -j "$jobs" >"$logs/release" 2>&1 &
release=$!
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" >"$logs/asan" 2>&1 &
asan=$!
node --test binding/test/*.test.js >"$logs/js" 2>&1 &
js=$!
report() {
  wait "$2" || status=1
  echo "== $1"
  cat "$logs/$3"
}
report "native tests (release build)" "$release" release
report "native tests (address and undefined-behaviour sanitizers)" "$asan" asan
report "JavaScript tests" "$js" js
if ! wait "$cross"; then
  echo "== the cross builds (Linux musl, macOS arm64) failed"
  cat "$logs/cross"
  exit 1
fi
echo "== native tests (Linux musl, static programs)"
ctest --test-dir build-musl --output-on-failure -j "$jobs" || status=1
echo "== the shipped addons and the package"
for target in linux-x64:build linux-x64-musl:build-musl darwin-arm64:build-macos; do
  python3 scripts/check-addon.py "${target%%:*}" "${target#*:}/binding/vellox_pdf_napi.node" || status=1
done
# The macOS addon cannot run here: the file check is all it gets, so it must catch faults.
python3 scripts/test-check-addon.py build-macos/binding/vellox_pdf_napi.node || status=1
bash scripts/check-package.sh || status=1
exit $status
