#include "platform/region_walk.h"

namespace {

const std::uint8_t* asPointer(std::uintptr_t address) { return reinterpret_cast<const std::uint8_t*>(address); }

// One walk for both entry points; withinAllocation set: the image rule as well.
void walkReadableRuns(ByteRange range, RegionQuery query, void* queryContext, const std::uintptr_t* withinAllocation,
                      RegionVisitor visit, void* visitContext) {
    const std::uintptr_t stop = reinterpret_cast<std::uintptr_t>(range.end);
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(range.begin);
    std::uintptr_t runBegin = 0;
    bool inRun = false;
    while (at < stop) {
        MemoryRegion region;
        if (!query(at, region, queryContext)) break;
        if (region.end <= at) break;  // a wrapped or empty answer: stop rather than loop
        if (withinAllocation && (region.state == kMemFree || region.allocationBase != *withinAllocation)) break;
        const bool readable = isReadableRegion(region);
        if (readable && !inRun) {
            runBegin = at;
            inRun = true;
        } else if (!readable && inRun) {
            inRun = false;
            if (!visit({asPointer(runBegin), asPointer(at)}, visitContext)) return;
        }
        at = region.end < stop ? region.end : stop;
    }
    if (inRun) visit({asPointer(runBegin), asPointer(at)}, visitContext);
}

}  // namespace

// Only asks; the protections are never changed. A guard page counts as unreadable:
// touching it would take the guard off and raise an exception in the game. The
// answer can go stale if a game thread reprotects a page between the query and the
// read; guardedRead contains the fault that follows.
bool isReadableRegion(const MemoryRegion& region) {
    if (region.state != kMemCommit) return false;
    if (region.protect & (kPageGuard | kPageNoAccess)) return false;
    switch (region.protect & 0xFF) {  // the base protection, without modifier bits
    case kPageReadOnly:
    case kPageReadWrite:
    case kPageWriteCopy:
    case kPageExecuteRead:
    case kPageExecuteReadWrite:
    case kPageExecuteWriteCopy:
        return true;
    default:
        return false;
    }
}

void forEachReadableImageRun(const std::uint8_t* imageBase, RegionQuery query, void* queryContext, RegionVisitor visit,
                             void* visitContext) {
    if (!imageBase) return;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(imageBase);
    // To the end of the address space: the image's allocation ends the walk.
    const ByteRange rest{imageBase, reinterpret_cast<const std::uint8_t*>(UINTPTR_MAX)};
    walkReadableRuns(rest, query, queryContext, &base, visit, visitContext);
}

void forEachReadableRegion(ByteRange range, RegionVisitor visit, void* context) {
    walkReadableRuns(range, queryOwnRegion, nullptr, nullptr, visit, context);
}

bool isRangeReadable(std::uintptr_t address, std::size_t size, RegionQuery query, void* queryContext) {
    std::uintptr_t at = address;
    if (size > UINTPTR_MAX - at) return false;
    const std::uintptr_t stop = at + size;
    while (at < stop) {
        MemoryRegion region;
        if (!query(at, region, queryContext) || region.end <= at || !isReadableRegion(region)) return false;
        at = region.end;
    }
    return true;
}

bool isReadable(const void* address, std::size_t size) {
    return isRangeReadable(reinterpret_cast<std::uintptr_t>(address), size, queryOwnRegion, nullptr);
}
