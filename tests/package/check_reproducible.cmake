# The release archives (ARCHIVES, comma-separated names) built twice from the same sources, in
# two other folders and in two other settings (umask, time zone), must come out the same byte
# for byte. The first build
# uses the sources where they are, the second a copy of them deeper down; each has its own
# build tree under OUT and builds only what the archive holds. Neither touches the test's
# own build tree. The second's folders are named with brackets, which a glob would take for
# a pattern.
include(${SOURCE_DIR}/cmake/glob_literal.cmake)
file(REMOVE_RECURSE ${OUT})
set(copy "${OUT}/elsewhere/a-copy-of-the-sources[1]")
file(MAKE_DIRECTORY ${copy})
lumenwick_glob_literal(sources ${SOURCE_DIR})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${sources}/* ${sources}/.*)
file(RELATIVE_PATH build_inside ${SOURCE_DIR} ${BINARY_DIR})
string(REGEX REPLACE "/.*" "" build_inside "${build_inside}")
list(REMOVE_ITEM entries build .git "${build_inside}")
foreach(entry IN LISTS entries)
  file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${copy})
endforeach()

get_filename_component(tools ${CMAKE_COMMAND} DIRECTORY)
# One step of a build, with the build's own settings made by the shell first. The moment is
# given to the configuration alone, as the convention has it: the build steps do without.
function(run name setting tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH sh -c "${setting}; exec \"\$@\"" sh ${ARGN}
                  WORKING_DIRECTORY ${tree} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    list(JOIN ARGN " " step)
    message(FATAL_ERROR "the ${name} build failed at: ${step}\n${out}${err}")
  endif()
endfunction()

set(sources_first ${SOURCE_DIR})
set(tree_first ${OUT}/first)
set(setting_first "umask 022")
set(sources_second ${copy})
set(tree_second "${OUT}/second/in/a/longer/folder[2]")
set(setting_second "umask 077; export TZ=Pacific/Kiritimati")
foreach(name first second)
  set(tree ${tree_${name}})
  file(MAKE_DIRECTORY ${tree})
  run(${name} "${setting_${name}}" ${tree} ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH} ${CMAKE_COMMAND} -S ${sources_${name}} -B ${tree} -G "Unix Makefiles"
      -DCMAKE_TOOLCHAIN_FILE=${sources_${name}}/${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)  # cpack then builds nothing more
  run(${name} "${setting_${name}}" ${tree} ${CMAKE_COMMAND} --build ${tree} -j4 --target lumenwick_archive_contents)
  run(${name} "${setting_${name}}" ${tree} ${tools}/cpack --config ${tree}/CPackConfig.cmake)
endforeach()

string(REPLACE "," ";" archives "${ARCHIVES}")
foreach(ARCHIVE IN LISTS archives)
  foreach(name first second)
    file(SHA256 ${tree_${name}}/${ARCHIVE} hash_${name})
    message(STATUS "${name} build, ${tree_${name}}/${ARCHIVE}: SHA-256 ${hash_${name}}")
  endforeach()
  if(hash_first STREQUAL hash_second)
    continue()
  endif()
  # Say which files differ, to start from.
  set(unpacked_first ${OUT}/unpacked-${ARCHIVE}-first)
  set(unpacked_second ${OUT}/unpacked-${ARCHIVE}-second)
  foreach(name first second)
    file(MAKE_DIRECTORY ${unpacked_${name}})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${tree_${name}}/${ARCHIVE} WORKING_DIRECTORY ${unpacked_${name}})
  endforeach()
  lumenwick_glob_literal(unpacked ${unpacked_first})
  file(GLOB_RECURSE inside LIST_DIRECTORIES false RELATIVE ${unpacked_first} ${unpacked}/*)
  set(differing "")
  foreach(file IN LISTS inside)
    file(SHA256 ${unpacked_first}/${file} a)
    set(b "(missing)")
    if(EXISTS ${unpacked_second}/${file})
      file(SHA256 ${unpacked_second}/${file} b)
    endif()
    if(NOT a STREQUAL b)
      string(APPEND differing "\n  ${file}")
    endif()
  endforeach()
  message(FATAL_ERROR "the two builds' ${ARCHIVE} differ; files that differ:${differing}\n(the rest: names, order, times or modes)")
endforeach()
