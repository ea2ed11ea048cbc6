# The release archive as docs/maintainers.md builds it: the package target of the Windows tree,
# then its listing and its files against what went in (the add-on and the probe
# stripped, as CPack strips them).
file(REMOVE ${ARCHIVE})
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target package
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT EXISTS ${ARCHIVE})
  message(FATAL_ERROR "the package target did not write ${ARCHIVE} (exit code ${code}):\n${out}${err}")
endif()
# A commit since the tree was configured configures it again in that build, with the new
# commit's moment: the one the archive got, whatever this test was started with.
file(STRINGS ${BUILD_DIR}/CPackConfig.cmake moment REGEX "^set\\(CPACK_LUMENWICK_SOURCE_DATE_EPOCH \"[0-9]+\"\\)$")
if(NOT moment MATCHES "\"([0-9]+)\"")
  message(FATAL_ERROR "no source moment in ${BUILD_DIR}/CPackConfig.cmake")
endif()
set(EPOCH ${CMAKE_MATCH_1})

# zipinfo -T shows each entry's time as the zip holds it: yyyymmdd.hhmmss.
execute_process(COMMAND zipinfo -T ${ARCHIVE} OUTPUT_VARIABLE listing RESULT_VARIABLE code)
message(STATUS "${listing}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ARCHIVE} OUTPUT_VARIABLE names RESULT_VARIABLE code)
string(REGEX REPLACE "\n$" "" names "${names}")
string(REPLACE "\n" ";" names "${names}")
# Only files, in byte order of their names: no folder entries, no order a folder gave.
set(samples LumenwickHeightFog.fx LumenwickIndoorGrade.fx LumenwickProximity.fx LumenwickRainDarkens.fx LumenwickWeatherTint.fx)
set(expected Lumenwick-install.txt Lumenwick.addon lumenwick-probe.exe reshade-shaders/Shaders/Lumenwick.fxh reshade-shaders/Shaders/LumenwickMonitor.fx)
set(sample_pairs)
foreach(sample IN LISTS samples)
  list(APPEND expected reshade-shaders/Shaders/LumenwickSamples/${sample})
  list(APPEND sample_pairs "reshade-shaders/Shaders/LumenwickSamples/${sample}=${SOURCE_DIR}/shaders/Samples/${sample}")
endforeach()
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "the archive holds, in this order,\n  ${names}\nnot\n  ${expected}")
endif()
# Every entry carries the source's moment, in UTC, rounded up to the zip's two-second step.
math(EXPR moment "(${EPOCH} + 1) / 2 * 2")
set(ENV{SOURCE_DATE_EPOCH} ${moment})
string(TIMESTAMP moment "%Y%m%d.%H%M%S" UTC)
string(REGEX MATCHALL "[^\n]* unx [^\n]*" entries "${listing}")
list(LENGTH entries count)
list(LENGTH expected files)
if(NOT count EQUAL files)
  message(FATAL_ERROR "zipinfo lists ${count} entries, not ${files}")
endif()
foreach(entry IN LISTS entries)
  string(FIND "${entry}" " ${moment} " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not dated at the source's moment (${moment}, from ${EPOCH}): ${entry}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ARCHIVE} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE code)
foreach(program "${ADDON}=${OUT}/stripped.addon" "${PROBE}=${OUT}/stripped-probe.exe")
  string(REGEX MATCH "^[^=]+" built "${program}")
  string(REGEX REPLACE "^[^=]+=" "" stripped "${program}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH} ${STRIP} -o ${stripped} ${built}
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${built}")
  endif()
endforeach()
foreach(pair "Lumenwick.addon=${OUT}/stripped.addon" "lumenwick-probe.exe=${OUT}/stripped-probe.exe"
             "reshade-shaders/Shaders/Lumenwick.fxh=${SOURCE_DIR}/shaders/Lumenwick.fxh"
             "reshade-shaders/Shaders/LumenwickMonitor.fx=${SOURCE_DIR}/shaders/LumenwickMonitor.fx" ${sample_pairs})
  string(REGEX MATCH "^[^=]+" inside "${pair}")
  string(REGEX REPLACE "^[^=]+=" "" source "${pair}")
  file(SHA256 ${OUT}/${inside} got)
  file(SHA256 ${source} want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${inside} in the archive is not ${source}")
  endif()
endforeach()

# The link timestamp in the PE header (e_lfanew at 0x3C, the stamp 8 bytes past it) is the
# source's moment too.
function(read_u32 file offset out)
  file(READ ${file} hex OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" hex "${hex}")
  math(EXPR value "0x${hex}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
foreach(program Lumenwick.addon lumenwick-probe.exe)
  read_u32(${OUT}/${program} 60 header)
  math(EXPR stamp_at "${header} + 8")
  read_u32(${OUT}/${program} ${stamp_at} stamp)
  if(NOT stamp EQUAL EPOCH)
    message(FATAL_ERROR "the archive's ${program} has the link timestamp ${stamp}, not ${EPOCH}")
  endif()
endforeach()

file(READ ${OUT}/Lumenwick-install.txt text)
foreach(needed "Lumenwick ${VERSION}:" "Lumenwick.addon next to ReShade's DLL" "folder named \"plugins\"" "lumenwick-probe.exe"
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
