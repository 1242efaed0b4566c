# Runs one fuzz target for SECONDS over a fresh work corpus seeded from SEED_DIR; fails on any
# crash, leak, timeout or sanitizer report (libFuzzer's exit status).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2048
          -artifact_prefix=${WORK_DIR}/ ${WORK_DIR} ${SEED_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed with status ${status}; see the artifact in ${WORK_DIR}")
endif()
