# The moment files that the effect checks render are the simulator's --defines output for
# the default session: writes each of them again and compares. After a change to the
# session or to the add-on, regenerate them from the source folder with
#   build/windows/wine-run build/windows/sim/lumenwick_session.exe sessions/default.session \
#     --quiet --out build/session --defines SECOND tests/shaders/moments/default-SSS.fxh
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
include(${SOURCE_DIR}/cmake/glob_literal.cmake)
lumenwick_glob_literal(moments_dir ${SOURCE_DIR}/tests/shaders/moments)
file(GLOB moments ${moments_dir}/default-*.fxh)
list(LENGTH moments count)
if(count EQUAL 0)
  message(FATAL_ERROR "no moment files under ${SOURCE_DIR}/tests/shaders/moments")
endif()
foreach(moment IN LISTS moments)
  get_filename_component(name ${moment} NAME)
  string(REGEX REPLACE "^default-0*([0-9]+)\\.fxh$" "\\1" second ${name})
  # The session's path as written in the file's first line: relative to the source folder.
  execute_process(COMMAND ${RUN} ${SIMULATOR} sessions/default.session --quiet --out ${OUT}/session
                          --defines ${second} ${OUT}/${name}
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the simulator failed for second ${second} (exit code ${code}): ${out}${err}")
  endif()
  file(READ ${moment} want)
  file(READ ${OUT}/${name} got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${name} differs from what the simulator writes now (${OUT}/${name}):\n${got}")
  endif()
  message(STATUS "${name}: as the simulator writes it")
endforeach()
