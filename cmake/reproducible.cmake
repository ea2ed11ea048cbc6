# The Windows build: two builds of one commit give the same files, whatever their folders and
# whenever they run. The one moment a build records is the source's, LUMENWICK_SOURCE_DATE_EPOCH
# (seconds since 1970): SOURCE_DATE_EPOCH when it is exported at configure time, else the time
# of the last commit, else 1980-01-01, the earliest time a zip entry can hold.
set(LUMENWICK_SOURCE_DATE_EPOCH 315532800)
set(from "no commit found: the fixed date")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(LUMENWICK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT LUMENWICK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a whole number of seconds: '${LUMENWICK_SOURCE_DATE_EPOCH}'")
  endif()
  set(from "SOURCE_DATE_EPOCH")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only a repository of these sources: a tarball unpacked inside another checkout must
    # not take that checkout's time.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --git-path HEAD --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE code OUTPUT_VARIABLE paths ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" paths "${paths}")
    list(POP_FRONT paths top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
    if(code EQUAL 0 AND top)
      file(REAL_PATH "${top}" top)
    endif()
    if(code EQUAL 0 AND top STREQUAL source)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      RESULT_VARIABLE code OUTPUT_VARIABLE time ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(code EQUAL 0 AND time MATCHES "^[0-9]+$")
        set(LUMENWICK_SOURCE_DATE_EPOCH ${time})
        set(from "the last commit")
      endif()
      # A new commit or checkout configures again, so the time follows the commit.
      foreach(path IN LISTS paths)
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        if(EXISTS "${path}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
        endif()
      endforeach()
    endif()
  endif()
endif()
message(STATUS "The build's moment: ${LUMENWICK_SOURCE_DATE_EPOCH} (${from})")

# No build or source folder in what the compiler writes (__FILE__, debug information).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# A PE file of ours takes the source's moment as its link timestamp; ld computes the header's
# checksum over the file as linked. Stripping stamps a PE anew: the package's install rules
# give strip the same moment (cmake/package.cmake).
function(lumenwick_reproducible_pe target)
  target_link_options(${target} PRIVATE -Wl,--insert-timestamp)
  foreach(lang C CXX)
    set_property(TARGET ${target} PROPERTY ${lang}_LINKER_LAUNCHER
                 ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${LUMENWICK_SOURCE_DATE_EPOCH})
  endforeach()
endfunction()
