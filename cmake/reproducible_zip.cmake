# CPack post-build script: writes the archive again from the files CPack staged, so that it
# holds nothing of the moment or the machine of the build. CPack's own zip records each
# file's access and change times and lists the files in the order the folder returns them.
# Here the files come in byte order of their names, every one dated at the source's moment
# (in UTC), without folder entries or extra fields (no times beside that date, no owners).
include(${CMAKE_CURRENT_LIST_DIR}/glob_literal.cmake)
set(staged ${CPACK_TEMPORARY_DIRECTORY})
lumenwick_glob_literal(staged_pattern ${staged})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staged} ${staged_pattern}/*)
list(SORT files)
execute_process(COMMAND touch -h -d @${CPACK_LUMENWICK_SOURCE_DATE_EPOCH} -- ${files}
                WORKING_DIRECTORY ${staged} RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cannot date the staged files in ${staged}")
endif()
list(JOIN files "\n" names)
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/archive-names.txt "${names}\n")
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE ${archive})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CPACK_LUMENWICK_ZIP} -X -D -q -@ ${archive}
                  WORKING_DIRECTORY ${staged} INPUT_FILE ${CPACK_TOPLEVEL_DIRECTORY}/archive-names.txt
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${CPACK_LUMENWICK_ZIP} could not write ${archive}")
  endif()
endforeach()
