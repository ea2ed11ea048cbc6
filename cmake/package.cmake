# The release archives (Windows build only): cmake --build --preset windows --target package
# writes build/windows/Lumenwick-<version>-win64.zip, to be unpacked into the game's folder:
# the add-on, the probe beside it, the effect files where the host looks for effects,
# Lumenwick-install.txt, the changelog and the licence; and Lumenwick-<version>-setup.zip, the
# same add-on and effects laid out for the host's setup tool (cmake/reproducible_zip.cmake).
# The same commit gives the same archives, byte for byte (cmake/reproducible.cmake).
if(WIN32)
  find_program(LUMENWICK_ZIP zip REQUIRED)
  # Stripping, as CPack does for the archive, stamps a PE file anew: with the source's moment.
  install(CODE "set(ENV{SOURCE_DATE_EPOCH} ${LUMENWICK_SOURCE_DATE_EPOCH})")

  install(TARGETS Lumenwick LIBRARY DESTINATION .)
  install(TARGETS lumenwick-probe RUNTIME DESTINATION .)
  install(FILES shaders/Lumenwick.fxh shaders/LumenwickMonitor.fx DESTINATION reshade-shaders/Shaders)
  install(DIRECTORY shaders/Samples/ DESTINATION reshade-shaders/Shaders/LumenwickSamples FILES_MATCHING PATTERN "*.fx")
  configure_file(cmake/install.txt.in ${CMAKE_BINARY_DIR}/package/Lumenwick-install.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/package/Lumenwick-install.txt DESTINATION .)
  # Named as the add-on's: the archive is unpacked among the game's own files.
  install(FILES CHANGELOG.md DESTINATION . RENAME Lumenwick-CHANGELOG.md)
  install(FILES LICENSE.txt DESTINATION . RENAME Lumenwick-LICENSE.txt)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Lumenwick)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(lumenwick_archive Lumenwick-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_FILE_NAME ${lumenwick_archive})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible_zip.cmake)
  set(CPACK_LUMENWICK_ZIP ${LUMENWICK_ZIP})
  set(CPACK_LUMENWICK_SOURCE_DATE_EPOCH ${LUMENWICK_SOURCE_DATE_EPOCH})
  set(lumenwick_setup_archive Lumenwick-${PROJECT_VERSION}-setup)
  set(CPACK_LUMENWICK_SETUP_ARCHIVE ${CMAKE_BINARY_DIR}/${lumenwick_setup_archive}.zip)
  include(CPack)
  # What the archive holds that is built: enough to make the archive, without the tests.
  add_custom_target(lumenwick_archive_contents)
  add_dependencies(lumenwick_archive_contents Lumenwick lumenwick-probe)

  add_test(NAME package.archive
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DARCHIVE=${CMAKE_BINARY_DIR}/${lumenwick_archive}.zip
                   -DSETUP_ARCHIVE=${CMAKE_BINARY_DIR}/${lumenwick_setup_archive}.zip
                   -DADDON=$<TARGET_FILE:Lumenwick> -DPROBE=$<TARGET_FILE:lumenwick-probe> -DSTRIP=${CMAKE_STRIP}
                   -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR} -DSIMULATOR=$<TARGET_FILE:lumenwick_session>
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                   -DOUT=${CMAKE_BINARY_DIR}/package/unpacked -P ${PROJECT_SOURCE_DIR}/tests/package/check_archive.cmake)
  # It builds the package target in this tree: alone, so no other test's files change under it.
  set_tests_properties(package.archive PROPERTIES FIXTURES_REQUIRED wineprefix FIXTURES_SETUP package TIMEOUT 300
                                                  RUN_SERIAL TRUE)

  # The host's setup tool installing the setup archive into a game folder, then the install check there.
  add_test(NAME package.setup
           COMMAND ${CMAKE_COMMAND} -DARCHIVE=${CMAKE_BINARY_DIR}/${lumenwick_setup_archive}.zip
                   -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR} -DPROBE=$<TARGET_FILE:lumenwick-probe>
                   -DHOST=$<TARGET_FILE:testhost_sim> -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                   -DOUT=${CMAKE_BINARY_DIR}/package/setup -P ${PROJECT_SOURCE_DIR}/tests/package/check_setup.cmake)
  set_tests_properties(package.setup PROPERTIES FIXTURES_REQUIRED "package;wineprefix" TIMEOUT 120)

  file(RELATIVE_PATH lumenwick_toolchain ${PROJECT_SOURCE_DIR} ${CMAKE_TOOLCHAIN_FILE})
  add_test(NAME package.reproducible
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
                   -DTOOLCHAIN=${lumenwick_toolchain} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
                   -DEPOCH=${LUMENWICK_SOURCE_DATE_EPOCH} -DARCHIVES=${lumenwick_archive}.zip,${lumenwick_setup_archive}.zip
                   -DOUT=${CMAKE_BINARY_DIR}/package/reproducible -P ${PROJECT_SOURCE_DIR}/tests/package/check_reproducible.cmake)
  # Two build trees of its own, away from this one; each builds with four jobs.
  set_tests_properties(package.reproducible PROPERTIES TIMEOUT 600 PROCESSORS 4)
endif()
