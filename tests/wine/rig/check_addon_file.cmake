# Reads the add-on's headers with objdump and checks what the loader and the host see.
execute_process(COMMAND ${OBJDUMP} -p ${ADDON} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump could not read ${ADDON}")
endif()

set(problems "")
if(NOT headers MATCHES "file format pei-x86-64")
  string(APPEND problems "not a PE32+ x86-64 image\n")
endif()
if(NOT headers MATCHES "Magic[ \t]+020b")
  string(APPEND problems "optional header is not PE32+\n")
endif()
if(NOT headers MATCHES "\n[ \t]*DLL\n")
  string(APPEND problems "not marked as a DLL\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(SORT imports)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  string(APPEND problems "imports ${imports}, expected KERNEL32.dll;msvcrt.dll\n")
endif()

# Calls that would leave a handler of the add-on's in the game's exception path.
foreach(call AddVectoredExceptionHandler AddVectoredContinueHandler SetUnhandledExceptionFilter
             RtlAddFunctionTable RtlInstallFunctionTableCallback)
  if(headers MATCHES "[ \t]${call}\n")
    string(APPEND problems "imports ${call}\n")
  endif()
endforeach()

if(NOT headers MATCHES "\nName[ \t]+[0-9a-f]+ Lumenwick\\.addon\n")
  string(APPEND problems "export directory name is not Lumenwick.addon\n")
endif()

if(problems)
  message(FATAL_ERROR "${ADDON}:\n${problems}")
endif()
message(STATUS "imports: ${imports}; export directory name Lumenwick.addon")
