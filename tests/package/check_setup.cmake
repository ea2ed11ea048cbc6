# The setup archive installed as the host's setup tool installs an add-on from its list
# (Addons.ini): its steps played on a game folder with the entry docs/maintainers.md gives,
# then the install check there, with a stand-in host DLL and the log of a start.
#   - the add-on: the first *.addon64 anywhere in the zip, else the single top-level *.addon
#     (or the one whose name holds "x64" or ends in "64"), copied as <its name>.addon64 into
#     the host DLL's folder;
#   - effects only when the zip's top level holds *.fx or *.addonfx files: then everything
#     at that top level is moved to EffectInstallPath (default .\reshade-shaders\Shaders),
#     and that path is added to [GENERAL] EffectSearchPaths.
include(${SOURCE_DIR}/cmake/glob_literal.cmake)
file(REMOVE_RECURSE ${OUT})
set(unpacked ${OUT}/unpacked)
set(game ${OUT}/game)
file(MAKE_DIRECTORY ${unpacked} ${game})

# The entry maintainers submit: the page's ini block that names the package.
file(READ ${SOURCE_DIR}/docs/maintainers.md page)
if(NOT page MATCHES "```ini\n([^`]*PackageName=Lumenwick[^`]*)```")
  message(FATAL_ERROR "docs/maintainers.md has no ```ini block with PackageName=Lumenwick")
endif()
set(entry "${CMAKE_MATCH_1}")
get_filename_component(archive_name ${ARCHIVE} NAME)
foreach(key PackageName PackageDescription DownloadUrl64 RepositoryUrl EffectInstallPath)
  if(NOT entry MATCHES "(^|\n)${key}=([^\n]+)")
    message(FATAL_ERROR "the Addons.ini entry in docs/maintainers.md has no ${key}:\n${entry}")
  endif()
  set(${key} "${CMAKE_MATCH_2}")
endforeach()
if(NOT DownloadUrl64 MATCHES "/${archive_name}$")
  message(FATAL_ERROR "the entry's DownloadUrl64 (${DownloadUrl64}) does not name ${archive_name}")
endif()
message(STATUS "the entry:\n${entry}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ARCHIVE} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE code)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ARCHIVE} OUTPUT_VARIABLE names)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE}")
endif()
string(REGEX REPLACE "\n$" "" names "${names}")
string(REPLACE "\n" ";" names "${names}")

# The add-on, in the zip's order.
set(addon "")
foreach(name IN LISTS names)
  if(name MATCHES "[.]addon64$")
    set(addon ${name})
    break()
  endif()
endforeach()
if(NOT addon)
  set(top_level_addons "")
  foreach(name IN LISTS names)
    if(name MATCHES "^[^/]+[.]addon$")
      list(APPEND top_level_addons ${name})
    endif()
  endforeach()
  list(LENGTH top_level_addons count)
  if(count EQUAL 1)
    set(addon ${top_level_addons})
  else()
    foreach(name IN LISTS top_level_addons)
      if(name MATCHES "x64|64[.]addon$")
        set(addon ${name})
        break()
      endif()
    endforeach()
  endif()
endif()
if(NOT addon)
  message(FATAL_ERROR "the setup finds no add-on in ${archive_name}: ${names}")
endif()
get_filename_component(stem ${addon} NAME_WE)
file(COPY_FILE ${unpacked}/${addon} ${game}/${stem}.addon64)

# The effects.
set(effects_moved FALSE)
foreach(name IN LISTS names)
  if(name MATCHES "^[^/]+[.](fx|addonfx)$")
    set(effects_moved TRUE)
  endif()
endforeach()
if(NOT effects_moved)
  message(FATAL_ERROR "the setup moves no effects from ${archive_name}: no *.fx at its top level")
endif()
string(REPLACE "\\" "/" effect_folder "${EffectInstallPath}")
string(REGEX REPLACE "^[.]/" "" effect_folder "${effect_folder}")
file(MAKE_DIRECTORY ${game}/${effect_folder})
lumenwick_glob_literal(unpacked_pattern ${unpacked})
file(GLOB top_level LIST_DIRECTORIES true RELATIVE ${unpacked} ${unpacked_pattern}/*)
foreach(entry_name IN LISTS top_level)
  file(RENAME ${unpacked}/${entry_name} ${game}/${effect_folder}/${entry_name})
endforeach()
file(WRITE ${game}/ReShade.ini "[GENERAL]\r\nEffectSearchPaths=${EffectInstallPath}\r\n")

# What lands, beside the stand-ins the rest of the test writes.
lumenwick_glob_literal(game_pattern ${game})
file(GLOB_RECURSE landed LIST_DIRECTORIES false RELATIVE ${game} ${game_pattern}/*)
list(SORT landed)
list(JOIN landed "\n  " shown)
message(STATUS "the setup put into the game's folder:\n  ${shown}")
lumenwick_glob_literal(samples_pattern ${SOURCE_DIR}/shaders/Samples)
file(GLOB samples RELATIVE ${SOURCE_DIR}/shaders/Samples ${samples_pattern}/*.fx)
# The zip's own add-on moves with the rest of its top level (the setup copies it, it does not
# take it out): inert there, the host loads add-ons only from its own folder.
set(expected Lumenwick.addon64 ReShade.ini ${effect_folder}/Lumenwick.addon64 ${effect_folder}/Lumenwick.fxh
             ${effect_folder}/LumenwickMonitor.fx)
foreach(sample IN LISTS samples)
  list(APPEND expected ${effect_folder}/LumenwickSamples/${sample})
endforeach()
list(SORT expected)
if(NOT landed STREQUAL expected)
  list(JOIN expected "\n  " wanted)
  message(FATAL_ERROR "the setup put other files into the game's folder; expected\n  ${wanted}")
endif()
foreach(file Lumenwick.fxh LumenwickMonitor.fx)
  file(SHA256 ${game}/${effect_folder}/${file} got)
  file(SHA256 ${SOURCE_DIR}/shaders/${file} want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${effect_folder}/${file} is not shaders/${file}")
  endif()
endforeach()
foreach(sample IN LISTS samples)
  file(SHA256 ${game}/${effect_folder}/LumenwickSamples/${sample} got)
  file(SHA256 ${SOURCE_DIR}/shaders/Samples/${sample} want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${effect_folder}/LumenwickSamples/${sample} is not shaders/Samples/${sample}")
  endif()
endforeach()

# The game, its host (the test host standing in for ReShade's DLL) and the log of a start
# with the add-on, as ReShade 6.5 writes it.
file(WRITE ${game}/Sky.exe "MZ")
file(COPY_FILE ${HOST} ${game}/dxgi.dll)
string(REPLACE "/" "\\" windows_game "Z:${game}")
set(log_lines
    "Initializing crosire's ReShade version '6.5.0.2000' (64-bit) loaded from '${windows_game}\\dxgi.dll' into '${windows_game}\\Sky.exe' (0x1234) ..."
    "Searching for add-ons (*.addon, *.addon64) in '${windows_game}\\' ..."
    "Loading add-on from '${windows_game}\\Lumenwick.addon64' ..."
    "Registered add-on \"Lumenwick Sky\" v${VERSION} using ReShade API version 10."
    "Successfully compiled 'LumenwickMonitor.fx' in 0.125 s.")
set(log "")
foreach(line IN LISTS log_lines)
  string(APPEND log "12:00:01:250 [ 1234] | INFO  | ${line}\r\n")
endforeach()
file(WRITE ${game}/ReShade.log "${log}")

execute_process(COMMAND ${RUN} ${PROBE} --install Z:${game}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lumenwick-probe --install:\n${out}${err}")
if(NOT code EQUAL 0 OR NOT out MATCHES "\nno problem found")
  message(FATAL_ERROR "the install check after the setup: exit code ${code}, not 0 with \"no problem found\"")
endif()
foreach(finding "add-on +Lumenwick.addon64" "effects +reshade-shaders.Shaders.Lumenwick.fxh, reshade-shaders.Shaders.LumenwickMonitor.fx")
  if(NOT out MATCHES "\n${finding}")
    message(FATAL_ERROR "the install check does not report ${finding}")
  endif()
endforeach()
