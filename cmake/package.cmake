# The release archive (Windows build only): cmake --build --preset windows --target package
# writes build/windows/Lumenwick-<version>-win64.zip, to be unpacked into the game's folder:
# the add-on, the effect files where the host looks for effects, and Lumenwick-install.txt.
if(WIN32)
  install(TARGETS Lumenwick LIBRARY DESTINATION .)
  install(FILES shaders/Lumenwick.fxh shaders/LumenwickMonitor.fx DESTINATION reshade-shaders/Shaders)
  install(DIRECTORY shaders/Samples/ DESTINATION reshade-shaders/Shaders/LumenwickSamples FILES_MATCHING PATTERN "*.fx")
  configure_file(cmake/install.txt.in ${CMAKE_BINARY_DIR}/package/Lumenwick-install.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/package/Lumenwick-install.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Lumenwick)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(lumenwick_archive Lumenwick-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_FILE_NAME ${lumenwick_archive})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  include(CPack)

  add_test(NAME package.archive
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DARCHIVE=${CMAKE_BINARY_DIR}/${lumenwick_archive}.zip
                   -DADDON=$<TARGET_FILE:Lumenwick> -DSTRIP=${CMAKE_STRIP}
                   -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR} -DSIMULATOR=$<TARGET_FILE:lumenwick_session>
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                   -DOUT=${CMAKE_BINARY_DIR}/package/unpacked -P ${PROJECT_SOURCE_DIR}/tests/package/check_archive.cmake)
  # It builds the package target in this tree: alone, so no other test's files change under it.
  set_tests_properties(package.archive PROPERTIES FIXTURES_REQUIRED wineprefix TIMEOUT 300 RUN_SERIAL TRUE)
endif()
