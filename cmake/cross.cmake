# What a cross build (Zig, see zig-toolchain.cmake) takes from the build machine: the folders of
# header-only libraries, never /usr/include as a whole, whose C library headers would shadow
# the target's; GoogleTest built from Debian's sources for the target.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir nlohmann date)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
target_include_directories(vellox_flags SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})

if(VELLOX_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own build defines GTest::gtest and GTest::gtest_main.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Linux test programs link statically: a musl program then runs on any Linux machine.
if(CMAKE_SYSTEM_NAME STREQUAL Linux)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
endif()
