# vellox_dependency_flags(TARGET): how outside code is compiled here. Static, position-independent
# and with hidden symbols, so the addon carries it and exports none of it; its warnings are its
# own to fix, so they are silenced.
function(vellox_dependency_flags target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -w)
endfunction()

# vellox_dependency_build_type(): outside code compiles alike in every build type (optimised,
# no sanitizers), so the release and sanitizer builds share its objects through the compiler
# cache. Line tables are enough for backtraces through it and cost far less to compile than
# full debug information. A macro: it sets the flags of the calling folder.
macro(vellox_dependency_build_type)
  foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_C_FLAGS_${config} "-O2 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_${config} "-O2 -g1 -DNDEBUG")
  endforeach()
endmacro()
