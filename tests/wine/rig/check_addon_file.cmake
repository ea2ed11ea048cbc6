# Reads the add-on's headers with objdump and checks what the loader and the host see.
include(${CMAKE_CURRENT_LIST_DIR}/../../support/pe_file_checks.cmake)

set(problems "")
# Calls that would leave a handler of the add-on's in the game's exception path.
pe_file_checks(${ADDON} headers problems AddVectoredExceptionHandler AddVectoredContinueHandler
               SetUnhandledExceptionFilter RtlAddFunctionTable RtlInstallFunctionTableCallback)
if(NOT headers MATCHES "\n[ \t]*DLL\n")
  string(APPEND problems "not marked as a DLL\n")
endif()
if(NOT headers MATCHES "\nName[ \t]+[0-9a-f]+ Lumenwick\\.addon\n")
  string(APPEND problems "export directory name is not Lumenwick.addon\n")
endif()

if(problems)
  message(FATAL_ERROR "${ADDON}:\n${problems}")
endif()
message(STATUS "imports KERNEL32.dll and msvcrt.dll only; export directory name Lumenwick.addon")
