# The checks the add-on's and the probe's files share, on what objdump -p says of them
# (OBJDUMP: its path).
#
# pe_file_checks(FILE HEADERS PROBLEMS [CALL...]): sets HEADERS to objdump's text and
# appends to PROBLEMS a line for each way FILE is not a PE32+ x86-64 image linked
# statically (imports of KERNEL32.dll and msvcrt.dll only), and one for each CALL it
# imports.
function(pe_file_checks file headers_var problems_var)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump could not read ${file}")
  endif()
  set(problems "${${problems_var}}")
  if(NOT headers MATCHES "file format pei-x86-64")
    string(APPEND problems "not a PE32+ x86-64 image\n")
  endif()
  if(NOT headers MATCHES "Magic[ \t]+020b")
    string(APPEND problems "optional header is not PE32+\n")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  list(TRANSFORM imports REPLACE "DLL Name: " "")
  list(SORT imports)
  if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
    string(APPEND problems "imports ${imports}, expected KERNEL32.dll;msvcrt.dll\n")
  endif()
  foreach(call ${ARGN})
    if(headers MATCHES "[ \t]${call}\n")
      string(APPEND problems "imports ${call}\n")
    endif()
  endforeach()
  set(${headers_var} "${headers}" PARENT_SCOPE)
  set(${problems_var} "${problems}" PARENT_SCOPE)
endfunction()
