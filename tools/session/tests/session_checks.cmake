# What the session tests share (included by the check_*.cmake scripts).

# play_session(): runs the simulator (RUN, SIMULATOR) on SESSION into a fresh OUT and
# sets stem to the session's name; any further arguments go to the simulator.
macro(play_session)
  file(REMOVE_RECURSE ${OUT})
  execute_process(COMMAND ${RUN} ${SIMULATOR} ${SESSION} --out ${OUT} ${ARGN}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${out}${err}")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the simulator failed with exit code ${code}")
  endif()
  get_filename_component(stem ${SESSION} NAME_WE)
endmacro()

# expect_table_rows(TABLE_FILE PATTERN...): every pattern matches some row of the
# simulator's table, or the test fails naming the first one that matches none.
function(expect_table_rows table)
  file(STRINGS ${table} rows)
  foreach(pattern IN LISTS ARGN)
    set(hit FALSE)
    foreach(row IN LISTS rows)
      if(row MATCHES "${pattern}")
        set(hit TRUE)
        break()
      endif()
    endforeach()
    if(NOT hit)
      message(FATAL_ERROR "no table row matches ${pattern}")
    endif()
  endforeach()
endfunction()
