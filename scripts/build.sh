#!/usr/bin/env bash
# Configures and builds the release build (build/) and, with VELLOX_ASAN=1, the sanitizer
# build (build-asan/) used by the tests. With VELLOX_CROSS=1 also the Linux x86-64 musl build
# (build-musl/: the addon and the native test suites as static programs, which run here) and
# the macOS arm64 addon (build-macos/, checked as a file only), with the Zig toolchain of the
# npm devDependencies. VELLOX_TARGETS names the release build's targets to build (all by
# default). The builds run one after another, each with VELLOX_JOBS jobs (all processors by
# default), so a small machine is never asked for more work at once than it has processors.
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
  # A missed object is compiled once, its headers read from the compiler's dependency list,
  # rather than preprocessed first to look it up.
  export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
fi

configure() {
  local dir=$1; shift
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DVELLOX_DEPS_DIR="${VELLOX_DEPS_CACHE:-$HOME/.cache/vellox-deps}" "$@"
  fi
}

cross=(-DCMAKE_TOOLCHAIN_FILE=cmake/zig-toolchain.cmake -DVELLOX_BUILD_BENCH=OFF -DVELLOX_BUILD_FUZZ=OFF)
# Zig compiles its C and C++ runtimes for the target at the first link that needs them, for
# that link's kind and optimisation level: minutes of work on a fresh machine, through which
# the build's one-at-a-time links would wait. So each cross build, once configured, compiles a
# small program and links it the way its real links will, before its build starts. Zig also
# keeps a copy of every object it compiles: those live and go with each build folder; the
# runtimes stay in the shared cache. Zig compiles the C library in the folder it is linked
# from, which goes into the cache's key: the small program is linked in the build folder, as
# the real ones are.
# warm_runtimes DIR 'COMPILE FLAGS' 'LINK COMMAND'...
warm_runtimes() {
  local dir=$1 compile=$2; shift 2
  (
    cd "$dir"
    printf '%s\n' '#include <stdexcept>' '#include <string>' \
      'int main(int argc, char**) { if (argc > 9) throw std::runtime_error(std::string(argc, 0)); }' \
      >warm.cpp
    # shellcheck disable=SC2086  # flags and commands are lists of words
    "$zig_cxx" $compile -fPIC -c warm.cpp -o warm.o
    for link; do
      # shellcheck disable=SC2086
      $link warm.o -o warm.out
    done
    rm -f warm.cpp warm.o warm.out
  )
}
# configure_cross DIR 'COMPILE FLAGS' 'LINK COMMAND'... -- CMAKE ARGS...
configure_cross() {
  local dir=$1 links=(); shift
  while [[ $1 != -- ]]; do links+=("$1"); shift; done
  shift
  mkdir -p "$dir"
  local -x ZIG_LOCAL_CACHE_DIR=$PWD/$dir/zig-objects
  if ! { configure "$dir" "${cross[@]}" "$@" && warm_runtimes "$dir" "${links[@]}"; } >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    exit 1
  fi
}
# build_cross DIR JOBS [CMAKE BUILD ARGS...]
build_cross() {
  local dir=$1 n=$2; shift 2
  ZIG_LOCAL_CACHE_DIR=$PWD/$dir/zig-objects cmake --build "$dir" -j "$n" "$@"
}
# Debug information as line tables only, here as in the outside libraries: backtraces,
# sanitizer reports and profiles keep their files and lines, and the builds compile about a
# third faster than with full debug information.
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOX_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
read -ra targets <<<"${VELLOX_TARGETS:-}"
cmake --build build -j "$jobs" ${targets[@]+--target "${targets[@]}"}

if [[ ${VELLOX_ASAN:-0} == 1 ]]; then
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLOX_SANITIZE=ON -DVELLOX_WERROR=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVELLOX_BUILD_BINDING=ON -DVELLOX_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
fi

if [[ ${VELLOX_CROSS:-0} == 1 ]]; then
  zig_cxx=$PWD/cmake/zig/c++
  # The Zig wrappers in cmake/zig/ get a fresh timestamp in every clone: the compiler cache
  # tells them apart by the toolchain's version, asked once here rather than on every compile.
  CCACHE_COMPILERCHECK="string:$(cmake/zig/zig version)"
  export CCACHE_COMPILERCHECK
  # The musl programs are built at -O2 like the release build, with line tables only, which
  # compile far faster than full debug information. Its links: the test programs (static) and
  # the addon.
  musl_flags="-O2 -g1 -DNDEBUG"
  musl_target="--target=x86_64-linux-musl $musl_flags"
  configure_cross build-musl "$musl_target" "$zig_cxx $musl_target -static -fPIC" \
    "$zig_cxx -fPIC $musl_target -shared" -- \
    -DVELLOX_TARGET=x86_64-linux-musl -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$musl_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$musl_flags"
  # Only the addon is built for macOS: its programs cannot run here, and debug information in
  # a Mach-O would point at object files that stay on this machine.
  macos_target="--target=aarch64-macos.11.0 -O3 -DNDEBUG"
  configure_cross build-macos "$macos_target" \
    "$PWD/cmake/zig/macho-link $(command -v ld64.lld-16 || echo ld64.lld-16) $zig_cxx $macos_target -bundle -undefined dynamic_lookup" -- \
    -DVELLOX_TARGET=aarch64-macos -DCMAKE_BUILD_TYPE=Release
  if ((jobs < 2)); then
    build_cross build-musl 1
    build_cross build-macos 1 --target vellox_pdf_napi
  else
    # Side by side, the processors split between them: the musl build links its many
    # programs one at a time, and the macOS compiles fill the processors meanwhile.
    build_cross build-musl $((jobs - jobs / 2)) &
    musl_build=$!
    build_cross build-macos $((jobs / 2)) --target vellox_pdf_napi
    wait "$musl_build"
  fi
fi
