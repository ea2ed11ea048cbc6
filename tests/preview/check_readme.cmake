# The contact sheets of docs/effect-authors.md are what scripts/readme_sheet.sh makes now (the weather tint
# sample, every 10 seconds of the default session): 16 moments, the sheet and the GIF,
# the labels as the simulator's table has them, the sheet's pixels as committed.
include(${CMAKE_CURRENT_LIST_DIR}/preview_checks.cmake)
file(REMOVE_RECURSE ${OUT})
simulate_default_session(${OUT}/session)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LUMENWICK_PREBUILT=1 LUMENWICK_BUILD_DIR=${BUILD_DIR}
                        sh ${SOURCE_DIR}/scripts/readme_sheet.sh --check ${OUT}/sheet
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "readme_sheet.sh --check: exit code ${code}")
endif()
set(seconds "")
foreach(second RANGE 0 150 10)
  list(APPEND seconds ${second})
endforeach()
expect_moments(${OUT}/sheet LumenwickWeatherTint ${seconds})
expect_labels_match_table(${OUT}/sheet/LumenwickWeatherTint-sheet.txt ${OUT}/session/default.table.txt)
# The world-space sample's sheet over the scene, six moments.
expect_moments(${OUT}/sheet/fog LumenwickHeightFog 30 45 80 100 121 125)
