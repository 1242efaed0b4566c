# The sources of outside libraries that scripts/fetch-sources.sh unpacked into the cache
# folder. Each third_party/<name>/ folder names its source in source.env and may hold
# patches/*.patch; the build uses a copy of the fetched tree with those patches applied in name
# order, so the fetched tree is never edited. The copy lives in the cache folder too, named by
# the source and its patches: every build of every clone compiles it from the same path, so
# the compiler cache serves a clone at a new place.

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

  string(SHA256 stamp_sha256 "${stamp}")
  string(SUBSTRING ${stamp_sha256} 0 16 stamp_key)
  set(copy ${VELLOX_DEPS_DIR}/patched/${env_package}-${env_version}-${stamp_key})
  if(NOT EXISTS ${copy}/.vellox-stamp)
    vellox_patch_copy(${name} ${fetched} "${patches}" "${stamp}" ${copy})
  endif()
  set(${out_var} ${copy} PARENT_SCOPE)
endfunction()

# Copies <fetched> and applies <patches> in a folder of its own, then renames it to <copy>:
# other builds may configure at the same moment and must only ever see a whole patched tree.
# A folder is never renamed onto one that holds files, so whichever rename lands first wins and
# the loser's identical tree is dropped.
function(vellox_patch_copy name fetched patches stamp copy)
  find_program(PATCH_EXECUTABLE patch REQUIRED)
  string(RANDOM LENGTH 12 suffix)
  get_filename_component(parent ${copy} DIRECTORY)
  set(work ${parent}/.work-${suffix})
  file(REMOVE_RECURSE ${work})
  file(COPY ${fetched}/ DESTINATION ${work})
  foreach(patch IN LISTS patches)
    execute_process(COMMAND ${PATCH_EXECUTABLE} -p1 --batch --forward --silent -i ${patch}
                    WORKING_DIRECTORY ${work} RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE_RECURSE ${work})
      message(FATAL_ERROR "${name}: ${patch} does not apply")
    endif()
  endforeach()
  file(WRITE ${work}/.vellox-stamp "${stamp}")
  file(RENAME ${work} ${copy} RESULT renamed)
  if(NOT renamed STREQUAL "0")
    file(REMOVE_RECURSE ${work})
    if(NOT EXISTS ${copy}/.vellox-stamp)
      message(FATAL_ERROR "${name}: could not place the patched copy in ${copy}: ${renamed}")
    endif()
  endif()
endfunction()
