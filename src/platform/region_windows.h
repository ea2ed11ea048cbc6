#pragma once
// A region query's answer (VirtualQuery, VirtualQueryEx) in the walk's terms. Windows
// glue only: it includes <windows.h>.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/region_walk.h"

inline MemoryRegion memoryRegionOf(const MEMORY_BASIC_INFORMATION& info) {
    MemoryRegion region;
    region.begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    region.end = region.begin + info.RegionSize;
    region.allocationBase = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
    region.state = info.State;
    region.protect = info.Protect;
    return region;
}

// A RegionQuery over another process (VirtualQueryEx), its handle the context: for tools
// that look at a game from outside.
inline bool queryProcessRegion(std::uintptr_t address, MemoryRegion& region, void* process) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQueryEx(static_cast<HANDLE>(process), reinterpret_cast<const void*>(address), &info, sizeof info) == 0)
        return false;
    region = memoryRegionOf(info);
    return true;
}
