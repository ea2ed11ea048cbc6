# The release archive as the README builds it: the package target of the Windows tree,
# then its listing and its files against what went in (the add-on stripped, as CPack
# strips it).
file(REMOVE ${ARCHIVE})
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target package
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT EXISTS ${ARCHIVE})
  message(FATAL_ERROR "the package target did not write ${ARCHIVE} (exit code ${code}):\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tvf ${ARCHIVE} OUTPUT_VARIABLE listing RESULT_VARIABLE code)
message(STATUS "${ARCHIVE}:\n${listing}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ARCHIVE} OUTPUT_VARIABLE names RESULT_VARIABLE code)
string(REGEX REPLACE "\n$" "" names "${names}")
string(REPLACE "\n" ";" names "${names}")
list(FILTER names EXCLUDE REGEX "/$")  # folder entries
list(SORT names)
set(samples LumenwickIndoorGrade.fx LumenwickProximity.fx LumenwickRainDarkens.fx LumenwickWeatherTint.fx)
set(expected Lumenwick-install.txt Lumenwick.addon reshade-shaders/Shaders/Lumenwick.fxh reshade-shaders/Shaders/LumenwickMonitor.fx)
set(sample_pairs)
foreach(sample IN LISTS samples)
  list(APPEND expected reshade-shaders/Shaders/LumenwickSamples/${sample})
  list(APPEND sample_pairs "reshade-shaders/Shaders/LumenwickSamples/${sample}=${SOURCE_DIR}/shaders/Samples/${sample}")
endforeach()
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "the archive holds\n  ${names}\nnot\n  ${expected}")
endif()

file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ARCHIVE} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE code)
execute_process(COMMAND ${STRIP} -o ${OUT}/stripped.addon ${ADDON} RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${STRIP} failed on ${ADDON}")
endif()
foreach(pair "Lumenwick.addon=${OUT}/stripped.addon" "reshade-shaders/Shaders/Lumenwick.fxh=${SOURCE_DIR}/shaders/Lumenwick.fxh"
             "reshade-shaders/Shaders/LumenwickMonitor.fx=${SOURCE_DIR}/shaders/LumenwickMonitor.fx" ${sample_pairs})
  string(REGEX MATCH "^[^=]+" inside "${pair}")
  string(REGEX REPLACE "^[^=]+=" "" source "${pair}")
  file(SHA256 ${OUT}/${inside} got)
  file(SHA256 ${source} want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${inside} in the archive is not ${source}")
  endif()
endforeach()

file(READ ${OUT}/Lumenwick-install.txt text)
foreach(needed "Lumenwick ${VERSION}:" "Lumenwick.addon next to ReShade's DLL" "folder named \"plugins\""
               "reshade-shaders\\Shaders" "reshade-shaders\\Shaders\\LumenwickSamples" "\"LumenwickMonitor\"" "#include \"Lumenwick.fxh\"")
  string(FIND "${text}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Lumenwick-install.txt does not say ${needed}:\n${text}")
  endif()
endforeach()
# file(READ) drops carriage returns from text: look at the bytes.
file(READ ${OUT}/Lumenwick-install.txt bytes HEX)
string(FIND "${bytes}" "0d0a" crlf)
if(crlf EQUAL -1)
  message(FATAL_ERROR "Lumenwick-install.txt has no Windows line ends")
endif()

# The stripped add-on does what the built one does: the default session's last second with
# it, against the moment file that fx.moments keeps equal to the built add-on's.
execute_process(COMMAND ${RUN} ${SIMULATOR} sessions/default.session --quiet --out ${OUT}/session
                        --addon ${OUT}/Lumenwick.addon --defines 149 ${OUT}/default-149.fxh
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the simulator failed with the archive's add-on (exit code ${code}): ${out}${err}")
endif()
file(READ ${OUT}/default-149.fxh got)
file(READ ${SOURCE_DIR}/tests/shaders/moments/default-149.fxh want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "with the archive's add-on, second 149 of the default session differs:\n${got}")
endif()
