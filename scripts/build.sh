#!/usr/bin/env bash
# Configures and builds the release build (build/) and, with VELLOX_ASAN=1, the sanitizer
# build (build-asan/) used by the tests. With VELLOX_CROSS=1 also the Linux x86-64 musl build
# (build-musl/: the addon and the native test suites as static programs, which run here) and
# the macOS arm64 addon (build-macos/, checked as a file only), with the Zig toolchain of the
# npm devDependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELLOX_JOBS:-$(nproc)}
# Object files are cached outside the clone when ccache is there (keyed by compiler, flags and
# sources, so by dependency version and target too).
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  # The outside libraries compile alike in build/ and build-asan/: let one serve both, paths
  # inside the clone taken relative to it.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi

configure() {
  local dir=$1; shift
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DVELLOX_DEPS_DIR="${VELLOX_DEPS_CACHE:-$HOME/.cache/vellox-deps}" "$@"
  fi
}

cross=(-DCMAKE_TOOLCHAIN_FILE=cmake/zig-toolchain.cmake -DVELLOX_BUILD_BENCH=OFF -DVELLOX_BUILD_FUZZ=OFF)
musl_configure=
if [[ ${VELLOX_CROSS:-0} == 1 ]]; then
  # The Zig wrappers in cmake/zig/ get a fresh timestamp in every clone: the compiler cache
  # tells them apart by the toolchain's version instead.
  export CCACHE_COMPILERCHECK='%compiler% --version'
  # Zig also keeps a copy of every object it compiles: those live and go with the build
  # folder; its compiled runtimes stay in the shared cache.
  export ZIG_LOCAL_CACHE_DIR=$PWD/build-musl/zig-objects
  # Configuring first has Zig compile its C and C++ runtimes for the target, minutes of
  # mostly serial work on a fresh machine: it runs beside the glibc builds. The programs are
  # built at -O2 like the release build, with line tables only, which compile far faster than
  # full debug information.
  configure build-musl "${cross[@]}" -DVELLOX_TARGET=x86_64-linux-musl \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" > build-musl.log 2>&1 &
  musl_configure=$!
fi

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOX_WERROR=ON
cmake --build build -j "$jobs"

if [[ ${VELLOX_ASAN:-0} == 1 ]]; then
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLOX_SANITIZE=ON -DVELLOX_WERROR=ON \
    -DVELLOX_BUILD_BINDING=ON -DVELLOX_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
fi

if [[ -n $musl_configure ]]; then
  if ! wait "$musl_configure"; then
    cat build-musl.log >&2
    exit 1
  fi
  cmake --build build-musl -j "$jobs"
  # Only the addon: programs for macOS cannot run here, and its debug information would point
  # at object files that stay on this machine.
  configure build-macos "${cross[@]}" -DVELLOX_TARGET=aarch64-macos -DCMAKE_BUILD_TYPE=Release
  cmake --build build-macos -j "$jobs" --target vellox_pdf_napi
fi
