# The default session end to end: the simulator runs it, then the checker reads the
# CSV of every frame and compares it with what the add-on must have sent.
include(${CMAKE_CURRENT_LIST_DIR}/session_checks.cmake)
play_session()
foreach(f ${stem}.csv ${stem}.table.txt ${stem}.chart.dat ${stem}.gp)
  if(NOT EXISTS ${OUT}/${f})
    message(FATAL_ERROR "${OUT}/${f} was not written")
  endif()
endforeach()
execute_process(COMMAND ${RUN} ${CHECKER} ${SESSION} ${OUT}/${stem}.csv RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the default session's frames do not match (exit code ${code})")
endif()

# The rows people read: a few seconds of the table, as the add-on's rules make them.
expect_table_rows(${OUT}/${stem}.table.txt
  # the last warm-up second: every uniform still zero
  "^  19  20/20    \\.\\.\\.      0\\.000  0\\.000  0\\.000  0\\.000  0\\.0000   0\\.0        0\\.000 "
  # lookups from second 20: camera and fallback found, fallback codes 1/1 and transition 0.1, the camera read
  "^  20  search   C\\.F      1\\.000  1\\.000  0\\.100  0\\.000  0\\.0000   0\\.0       65\\.000 "
  # the weather block, found at 30, takes over: its transition 0
  "^  31  settled  CWF      1\\.000  1\\.000  0\\.000 "
  # index 8 is code 3; raining 0.6: two steps, the first technique gets 0.599 * 1.3333333
  "^  45  settled  CWF      3\\.000  3\\.000  0\\.000  0\\.000  0\\.7987 "
  # rain stopped at 60: 0.001 per enabled technique (2) per frame (10 a second)
  "^  61  settled  CWF      3\\.000  3\\.000  0\\.000  0\\.000  0\\.7453 "
  # index 11 is code 10
  "^  80  settled  CWF     10\\.000 10\\.000 "
  # indoors: environment value 20
  "^ 100  settled  CWF      1\\.000  1\\.000  0\\.000  0\\.000  0\\.0000   1\\.0 "
  "^ 115  settled  CWF      1\\.000  1\\.000  0\\.000  0\\.000  0\\.0000   0\\.0 "
  # within 5950 of the reference point: proximity 1
  "^ 149  settled  CWF      1\\.000  1\\.000  0\\.000  1\\.000 ")

# Outputs that cannot be written are an error, one line naming them: standard output,
# and each file under OUT, on a full device.
set(tiny ${CMAKE_CURRENT_LIST_DIR}/tiny.session)
foreach(output stdout tiny.csv tiny.table.txt tiny.chart.dat tiny.gp)
  set(full ${OUT}-full/${output})
  file(REMOVE_RECURSE ${full})
  file(MAKE_DIRECTORY ${full})
  set(redirect --quiet)  # no timing line on stderr
  if(output STREQUAL "stdout")
    set(redirect OUTPUT_FILE /dev/full)
    set(named "standard output")
  else()
    file(CREATE_LINK /dev/full ${full}/${output} SYMBOLIC)
    set(named "[^\n]*${output}")
  endif()
  execute_process(COMMAND ${RUN} ${SIMULATOR} ${tiny} --out ${full} ${redirect} RESULT_VARIABLE code ERROR_VARIABLE err)
  string(REPLACE "." "\\." named "${named}")
  if(NOT code EQUAL 1 OR NOT err MATCHES "^session: cannot write ${named}: No space left on device\r?\n$")
    message(FATAL_ERROR "${output} on a full device: exit code ${code}, expected 1 and one line naming it:\n${err}")
  endif()
endforeach()
