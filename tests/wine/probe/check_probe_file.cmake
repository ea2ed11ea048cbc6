# Reads the probe's headers with objdump: a PE32+ x86-64 console program, linked
# statically like the add-on (KERNEL32.dll and msvcrt.dll only), and without the
# calls that write to, allocate in, reprotect, suspend or debug another process.
execute_process(COMMAND ${OBJDUMP} -p ${PROBE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump could not read ${PROBE}")
endif()

set(problems "")
if(NOT headers MATCHES "file format pei-x86-64" OR NOT headers MATCHES "Magic[ \t]+020b")
  string(APPEND problems "not a PE32+ x86-64 image\n")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000003")
  string(APPEND problems "not a console program\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(SORT imports)
if(NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
  string(APPEND problems "imports ${imports}, expected KERNEL32.dll;msvcrt.dll\n")
endif()

# OpenThread too: without it no thread of the game can be had to suspend.
foreach(call WriteProcessMemory VirtualAllocEx VirtualProtectEx VirtualFreeEx CreateRemoteThread CreateRemoteThreadEx
             DebugActiveProcess OpenThread NtSuspendProcess)
  if(headers MATCHES "[ \t]${call}\n")
    string(APPEND problems "imports ${call}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${PROBE}:\n${problems}")
endif()
message(STATUS "imports: ${imports}")
