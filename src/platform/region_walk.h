#pragma once
// Which memory a search may read, decided from the answers of a region query. Portable:
// the add-on asks its own process (VirtualQuery), a tool looking at a game from outside
// asks that process (VirtualQueryEx); both walk an image by the same rule.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// One answer of the system's region query, with the system's own values.
struct MemoryRegion {
    std::uintptr_t begin;  // BaseAddress
    std::uintptr_t end;    // BaseAddress + RegionSize
    std::uintptr_t allocationBase;
    std::uint32_t state;    // kMemCommit, kMemReserve or kMemFree
    std::uint32_t protect;  // PAGE_* with its modifier bits
};

inline constexpr std::uint32_t kMemCommit = 0x1000;
inline constexpr std::uint32_t kMemReserve = 0x2000;
inline constexpr std::uint32_t kMemFree = 0x10000;

inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kPageGuard = 0x100;

// The region holding address; false when the query fails (beyond the address space).
using RegionQuery = bool (*)(std::uintptr_t address, MemoryRegion& region, void* context);

// Readable without a fault and without taking a guard off: committed, not guarded,
// not no-access, and of a protection that allows reading.
bool isReadableRegion(const MemoryRegion& region);

// The readable runs of the image mapped at imageBase, in address order, adjacent
// readable regions merged (a run ends only at an unreadable gap). An image is one
// allocation: the walk goes on through every region whose allocation base is
// imageBase and ends at the first that is free or belongs to another allocation, or
// whose query fails. Neither the header's SizeOfImage nor the loader's record bounds
// it: a game may overstate them (what the process allocated after the image is not
// the game's code or data) or understate them (anti-dump code does), and the image
// is what the loader mapped. Stops early when visit returns false. A null imageBase
// asks nothing.
void forEachReadableImageRun(const std::uint8_t* imageBase, RegionQuery query, void* queryContext, RegionVisitor visit,
                             void* visitContext);

// True when [address, address + size) lies wholly in regions the query calls
// readable (isReadableRegion). Never touches the memory itself.
bool isRangeReadable(std::uintptr_t address, std::size_t size, RegionQuery query, void* queryContext);
