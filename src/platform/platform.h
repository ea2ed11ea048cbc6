#pragma once
// The few questions the portable core asks of the operating system. One Windows
// implementation (platform_windows.cpp); native tests link a fake instead.
#include <cstddef>
#include <cstdint>

struct ByteRange {
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
};

// wSecond of GetLocalTime.
std::uint16_t localClockSecond();

// Where the main module's image begins: the executable that started the process.
// A search walks from here to the end of the image's own allocation
// (forEachReadableImageRun), whatever the image's size fields say.
const std::uint8_t* mainImageBase();

// The main module's image as its sizes tell it: [base, base + SizeOfImage) from its
// own header when that is sound, else from the loader's record; empty when the
// module query fails. A game may over- or understate both: no search bound, only
// for tests and measurements that look at an intact image.
ByteRange mainImageRange();

// The region of this process's memory holding address (VirtualQuery); a RegionQuery
// (platform/region_walk.h), context unused. False when the query fails.
struct MemoryRegion;
bool queryOwnRegion(std::uintptr_t address, MemoryRegion& region, void* context);

// The two below are portable (region_walk.cpp), over queryOwnRegion.

// Calls visit(region, context) for each maximal run of committed, readable,
// non-guard pages within range, in address order, clipped to range. Adjacent
// readable regions are merged, so a run ends only at an unreadable gap.
// Stops early when visit returns false.
using RegionVisitor = bool (*)(ByteRange region, void* context);
void forEachReadableRegion(ByteRange range, RegionVisitor visit, void* context);

// True when [address, address + size) lies wholly in committed, readable,
// non-guard memory. Never touches the memory itself.
bool isReadable(const void* address, std::size_t size);

// Runs read(context), whose reads of game memory stay inside range. The game may
// take that memory away at any moment, even right after isReadable said yes: a
// read there that faults abandons read where it stands and the answer is false.
// Only such faults are caught, and only while read runs on this thread; every
// other exception goes on as if the add-on were not there. read must hold
// nothing that needs undoing (no locks, no allocations, no objects with
// destructors), and whatever it wrote before the fault is to be thrown away.
using GuardedRead = void (*)(void* context);
bool guardedRead(ByteRange range, GuardedRead read, void* context);
