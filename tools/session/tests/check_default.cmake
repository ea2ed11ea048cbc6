# The default session end to end: the simulator runs it, then the checker reads the
# CSV of every frame and compares it with what the add-on must have sent.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${RUN} ${SIMULATOR} ${SESSION} --out ${OUT}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the simulator failed with exit code ${code}")
endif()
get_filename_component(stem ${SESSION} NAME_WE)
foreach(f ${stem}.csv ${stem}.table.txt ${stem}.chart.dat ${stem}.gp)
  if(NOT EXISTS ${OUT}/${f})
    message(FATAL_ERROR "${OUT}/${f} was not written")
  endif()
endforeach()
execute_process(COMMAND ${RUN} ${CHECKER} ${SESSION} ${OUT}/${stem}.csv RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the default session's frames do not match (exit code ${code})")
endif()
