# CPack post-build script: writes the archive again from the files CPack staged, so that it
# holds nothing of the moment or the machine of the build. CPack's own zip records each
# file's access and change times and lists the files in the order the folder returns them.
# Here the files come in byte order of their names, every one dated at the source's moment
# (in UTC), without folder entries or extra fields (no times beside that date, no owners).
# Then the setup archive, from the same files laid out for the host's setup tool.
include(${CMAKE_CURRENT_LIST_DIR}/glob_literal.cmake)

# Writes ARCHIVE from the files below FOLDER, as above.
function(write_reproducible_zip folder archive)
  lumenwick_glob_literal(pattern ${folder})
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${folder} ${pattern}/*)
  list(SORT files)
  execute_process(COMMAND touch -h -d @${CPACK_LUMENWICK_SOURCE_DATE_EPOCH} -- ${files}
                  WORKING_DIRECTORY ${folder} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "cannot date the staged files in ${folder}")
  endif()
  list(JOIN files "\n" names)
  get_filename_component(name ${archive} NAME)
  set(list_file ${CPACK_TOPLEVEL_DIRECTORY}/${name}-names.txt)
  file(WRITE ${list_file} "${names}\n")
  file(REMOVE ${archive})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CPACK_LUMENWICK_ZIP} -X -D -q -@ ${archive}
                  WORKING_DIRECTORY ${folder} INPUT_FILE ${list_file} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${CPACK_LUMENWICK_ZIP} could not write ${archive}")
  endif()
endfunction()

set(staged ${CPACK_TEMPORARY_DIRECTORY})
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  write_reproducible_zip(${staged} ${archive})
endforeach()

# The host's setup takes the first *.addon64 anywhere in a zip as the add-on, and moves the
# zip's whole top level to its EffectInstallPath only when *.fx files lie there: so the
# effects at the top, the samples' folder beside them (they include "../Lumenwick.fxh"), and
# nothing a player would not want among the effects (no probe, no texts).
set(setup ${CPACK_TOPLEVEL_DIRECTORY}/setup-layout)
file(REMOVE_RECURSE ${setup})
set(shaders ${staged}/reshade-shaders/Shaders)
lumenwick_glob_literal(samples_pattern ${shaders}/LumenwickSamples)
file(GLOB samples RELATIVE ${shaders} ${samples_pattern}/*.fx)
set(moves "Lumenwick.addon=Lumenwick.addon64" "reshade-shaders/Shaders/Lumenwick.fxh=Lumenwick.fxh"
          "reshade-shaders/Shaders/LumenwickMonitor.fx=LumenwickMonitor.fx")
foreach(sample IN LISTS samples)
  list(APPEND moves "reshade-shaders/Shaders/${sample}=${sample}")
endforeach()
foreach(move IN LISTS moves)
  string(REGEX MATCH "^[^=]+" from "${move}")
  string(REGEX REPLACE "^[^=]+=" "" to "${move}")
  get_filename_component(folder ${setup}/${to} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  # The modes the manual archive gives them, whatever the umask.
  file(COPY_FILE ${staged}/${from} ${setup}/${to})
  if(to MATCHES "[.]addon64$")
    file(CHMOD ${setup}/${to} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${setup}/${to} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
write_reproducible_zip(${setup} ${CPACK_LUMENWICK_SETUP_ARCHIVE})
