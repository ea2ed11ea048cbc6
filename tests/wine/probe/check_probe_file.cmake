# Reads the probe's headers with objdump: a PE32+ x86-64 console program, linked
# statically like the add-on, and without the calls that write to, allocate in,
# reprotect, suspend or debug another process (OpenThread too: without it no thread
# of the game can be had to suspend).
include(${CMAKE_CURRENT_LIST_DIR}/../../support/pe_file_checks.cmake)

set(problems "")
pe_file_checks(${PROBE} headers problems WriteProcessMemory VirtualAllocEx VirtualProtectEx VirtualFreeEx
               CreateRemoteThread CreateRemoteThreadEx DebugActiveProcess OpenThread NtSuspendProcess)
if(NOT headers MATCHES "Subsystem[ \t]+00000003")
  string(APPEND problems "not a console program\n")
endif()

if(problems)
  message(FATAL_ERROR "${PROBE}:\n${problems}")
endif()
message(STATUS "a console program importing KERNEL32.dll and msvcrt.dll only")
