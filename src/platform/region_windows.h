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
