# Cross builds with the Zig toolchain of the npm devDependency (clang and libc++, with musl and
# the macOS SDK stubs inside):
#   cmake -S . -B build-musl -DCMAKE_TOOLCHAIN_FILE=cmake/zig-toolchain.cmake -DVELLOX_TARGET=x86_64-linux-musl
#   cmake -S . -B build-macos -DCMAKE_TOOLCHAIN_FILE=cmake/zig-toolchain.cmake -DVELLOX_TARGET=aarch64-macos
# Musl programs are linked statically, so the native test suites run on any Linux machine.
# Zig 0.11's own Mach-O linker crashes on the addon: macOS modules are linked by LLVM's
# (cmake/zig/macho-link), of the same LLVM release as Zig's compiler.
set(VELLOX_TARGET "" CACHE STRING "Zig target triple: x86_64-linux-musl or aarch64-macos")
if(VELLOX_TARGET STREQUAL "x86_64-linux-musl")
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
elseif(VELLOX_TARGET STREQUAL "aarch64-macos")
  set(CMAKE_SYSTEM_NAME Darwin)
  set(CMAKE_SYSTEM_PROCESSOR arm64)
  set(CMAKE_OSX_ARCHITECTURES arm64)
  set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0)
else()
  message(FATAL_ERROR "VELLOX_TARGET must be x86_64-linux-musl or aarch64-macos, not '${VELLOX_TARGET}'")
endif()
# try_compile projects read this file again and need the target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELLOX_TARGET)

set(tools ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${tools}/cc)
set(CMAKE_CXX_COMPILER ${tools}/c++)
set(CMAKE_AR ${tools}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${tools}/ranlib CACHE FILEPATH "")
# Zig takes the oldest macOS to support from the target, not from -mmacosx-version-min.
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(zig_target ${VELLOX_TARGET}.${CMAKE_OSX_DEPLOYMENT_TARGET})
  # LLD before 15 mishandles the DWARF unwind tables of clang 16's objects.
  find_program(VELLOX_LD64 NAMES ld64.lld-16 REQUIRED)
  set(VELLOX_MACHO_LINKER ${tools}/macho-link ${VELLOX_LD64})
else()
  set(zig_target ${VELLOX_TARGET})
endif()
# Given as the compilers' target, the compilers are identified by compiling alone: a linked
# identification would have Zig build its runtimes for flags no real link uses.
set(CMAKE_C_COMPILER_TARGET ${zig_target})
set(CMAKE_CXX_COMPILER_TARGET ${zig_target})
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Zig builds its C++ runtime for each kind of code it is linked into. Asked for
  # position-independent code, the static programs use the same runtime as the addon, which
  # a fresh machine then builds once, not twice.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fPIC")
endif()
# Configure-time checks only compile, for the same reason.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# One link at a time: concurrent Zig links have aborted.
set_property(GLOBAL PROPERTY JOB_POOLS vellox_link=1)
set(CMAKE_JOB_POOL_LINK vellox_link)
# Programs of the build machine (python3, node, qpdf) are found as usual; libraries and headers
# never come from it.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
