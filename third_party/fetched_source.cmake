# The sources of outside libraries that scripts/fetch-sources.sh unpacked into the cache
# folder. Each third_party/<name>/ folder names its source in source.env and may hold
# patches/*.patch; the build uses a copy of the fetched tree in its own binary folder with
# those patches applied in name order, so the fetched tree is never edited.

set(VELLOX_DEPS_DIR "$ENV{HOME}/.cache/vellox-deps" CACHE PATH
    "Cache folder of scripts/fetch-sources.sh (the scripts pass it on)")

# Sets <out_var> to the patched copy of the source named by the calling folder's source.env.
function(vellox_fetched_source out_var)
  get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(env_file ${CMAKE_CURRENT_SOURCE_DIR}/source.env)
  file(STRINGS ${env_file} lines REGEX "^[a-z0-9_]+=")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([a-z0-9_]+)=(.*)$")
      set(env_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(fetched ${VELLOX_DEPS_DIR}/src/${env_package}-${env_version})
  set(marker ${fetched}/.vellox-sha256)
  if(NOT EXISTS ${marker})
    message(FATAL_ERROR "${name}: no sources in ${fetched}; run scripts/fetch-sources.sh ${name}")
  endif()
  file(READ ${marker} fetched_sha256)
  string(STRIP "${fetched_sha256}" fetched_sha256)
  if(NOT fetched_sha256 STREQUAL env_sha256)
    message(FATAL_ERROR "${name}: ${fetched} is not the pinned archive; run scripts/fetch-sources.sh ${name}")
  endif()

  file(GLOB patches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/patches/*.patch)
  list(SORT patches)
  set(stamp "${env_sha256}")
  foreach(patch IN LISTS patches)
    file(SHA256 ${patch} patch_sha256)
    string(APPEND stamp " ${patch_sha256}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${env_file} ${marker} ${patches})

  # Without patches the fetched tree serves as it is: no copy of a large tree per build.
  if(NOT patches)
    set(${out_var} ${fetched} PARENT_SCOPE)
    return()
  endif()

  set(copy ${CMAKE_CURRENT_BINARY_DIR}/source)
  set(old_stamp "")
  if(EXISTS ${copy}/.vellox-stamp)
    file(READ ${copy}/.vellox-stamp old_stamp)
  endif()
  if(NOT old_stamp STREQUAL stamp)
    if(patches)
      find_program(PATCH_EXECUTABLE patch REQUIRED)
    endif()
    file(REMOVE_RECURSE ${copy})
    file(COPY ${fetched}/ DESTINATION ${copy})
    foreach(patch IN LISTS patches)
      execute_process(COMMAND ${PATCH_EXECUTABLE} -p1 --batch --forward --silent -i ${patch}
                      WORKING_DIRECTORY ${copy} RESULT_VARIABLE failed)
      if(failed)
        file(REMOVE_RECURSE ${copy})
        message(FATAL_ERROR "${name}: ${patch} does not apply")
      endif()
    endforeach()
    file(WRITE ${copy}/.vellox-stamp "${stamp}")
  endif()
  set(${out_var} ${copy} PARENT_SCOPE)
endfunction()
