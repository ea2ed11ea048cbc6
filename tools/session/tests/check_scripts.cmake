# scripts/session.sh and scripts/monitor.sh called from a folder outside the source tree
# with paths relative to it, on a session that starts with a byte-order mark: the session
# plays, the monitor's frame lands where the relative OUT.png says, and a bad session's
# message names the file as it was given. The scripts run on this build tree as built.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/caller/sub)
file(COPY ${SOURCE_DIR}/tools/session/tests/relative-bom.session ${SOURCE_DIR}/tools/session/tests/malformed/bad_time.session
     DESTINATION ${OUT}/caller/sub)
file(REMOVE ${SOURCE_DIR}/build/session/relative-bom.csv)
set(env ${CMAKE_COMMAND} -E env LUMENWICK_PREBUILT=1 LUMENWICK_BUILD_DIR=${BUILD_DIR})

execute_process(COMMAND ${env} sh ${SOURCE_DIR}/scripts/session.sh sub/relative-bom.session
                WORKING_DIRECTORY ${OUT}/caller RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT code EQUAL 0 OR NOT EXISTS ${SOURCE_DIR}/build/session/relative-bom.csv)
  message(FATAL_ERROR "session.sh sub/relative-bom.session: exit code ${code}, no build/session/relative-bom.csv")
endif()
# Second 29, the last: index 8 is code 3, raining.
if(NOT out MATCHES "\n  29  search   \\.W\\.      3\\.000  3\\.000 ")
  message(FATAL_ERROR "session.sh did not print the session's last row")
endif()

execute_process(COMMAND ${env} sh ${SOURCE_DIR}/scripts/session.sh sub/bad_time.session
                WORKING_DIRECTORY ${OUT}/caller RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 2 OR NOT "${out}${err}" MATCHES "(^|\n)sub/bad_time\\.session:3: expected a time")
  message(FATAL_ERROR "session.sh sub/bad_time.session: exit code ${code}, expected 2 and the file as given:\n${out}${err}")
endif()

execute_process(COMMAND ${env} sh ${SOURCE_DIR}/scripts/monitor.sh sub/relative-bom.session 25 shots/monitor.png
                WORKING_DIRECTORY ${OUT}/caller RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT code EQUAL 0 OR NOT EXISTS ${OUT}/caller/shots/monitor.png)
  message(FATAL_ERROR "monitor.sh sub/relative-bom.session 25 shots/monitor.png: exit code ${code}, no frame there")
endif()
