#pragma once
// This module's own handle, set at process attach before event 0 is registered;
// getModulePath asks the loader for the file behind it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern HMODULE selfModule;
