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

// TODO(scanner issue): walk with VirtualQuery.
void forEachReadableRegion(ByteRange range, RegionVisitor visit, void* context) {
    if (range.begin != range.end) visit(range, context);
}

bool isReadable(const void*, std::size_t) { return true; }
