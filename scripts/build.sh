#!/usr/bin/env bash
# Configures and builds the release build (build/) and, with VELLOX_ASAN=1, the sanitizer
# build (build-asan/) used by the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELLOX_JOBS:-$(nproc)}

configure() {
  local dir=$1; shift
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DVELLOX_DEPS_DIR="${VELLOX_DEPS_CACHE:-$HOME/.cache/vellox-deps}" "$@"
  fi
}

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOX_WERROR=ON
cmake --build build -j "$jobs"

if [[ ${VELLOX_ASAN:-0} == 1 ]]; then
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLOX_SANITIZE=ON -DVELLOX_WERROR=ON \
    -DVELLOX_BUILD_BINDING=ON -DVELLOX_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
fi
