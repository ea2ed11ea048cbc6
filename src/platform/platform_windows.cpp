#include "platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

std::uint16_t localClockSecond() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now.wSecond;
}

ByteRange mainImageRange() {
    MODULEINFO info{};  // a failed query leaves an empty range
    K32GetModuleInformation(GetCurrentProcess(), GetModuleHandleA(nullptr), &info, sizeof info);
    auto* base = static_cast<const std::uint8_t*>(info.lpBaseOfDll);
    return {base, base + info.SizeOfImage};
}

namespace {

// Only asks; the game's protections are never changed. A guard page counts as
// unreadable: touching it would take the guard off and raise an exception in the game.
// The answer can go stale if a game thread reprotects a page between the query and
// the scan; nothing short of catching the fault closes that window, and a game seldom
// reprotects its own image once it runs.
bool readableRegion(const MEMORY_BASIC_INFORMATION& info) {
    if (info.State != MEM_COMMIT) return false;
    if (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    switch (info.Protect & 0xFF) {  // the base protection, without modifier bits
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return true;
    default:
        return false;
    }
}

// The region holding address: [begin, end) and whether it is readable. False when
// the query fails (beyond the user address space).
bool queryRegion(std::uintptr_t address, std::uintptr_t& end, bool& readable) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0) return false;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    end = begin + info.RegionSize;
    if (end <= address) return false;  // a wrapped or empty answer: stop rather than loop
    readable = readableRegion(info);
    return true;
}

}  // namespace

void forEachReadableRegion(ByteRange range, RegionVisitor visit, void* context) {
    const std::uintptr_t stop = reinterpret_cast<std::uintptr_t>(range.end);
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(range.begin);
    std::uintptr_t runBegin = 0;
    bool inRun = false;
    while (at < stop) {
        std::uintptr_t end;
        bool readable;
        if (!queryRegion(at, end, readable)) break;
        if (end > stop) end = stop;
        if (readable && !inRun) {
            runBegin = at;
            inRun = true;
        } else if (!readable && inRun) {
            inRun = false;
            if (!visit({reinterpret_cast<const std::uint8_t*>(runBegin), reinterpret_cast<const std::uint8_t*>(at)},
                       context))
                return;
        }
        at = end;
    }
    if (inRun)
        visit({reinterpret_cast<const std::uint8_t*>(runBegin), reinterpret_cast<const std::uint8_t*>(at)}, context);
}

bool isReadable(const void* address, std::size_t size) {
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    if (size > UINTPTR_MAX - at) return false;
    const std::uintptr_t stop = at + size;
    while (at < stop) {
        std::uintptr_t end;
        bool readable;
        if (!queryRegion(at, end, readable) || !readable) return false;
        at = end;
    }
    return true;
}
