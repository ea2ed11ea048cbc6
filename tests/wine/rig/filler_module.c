/* The smallest module the loader takes: no runtime, no imports. The rig loads many
 * copies of it to fill the process's module list. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI fillerEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
