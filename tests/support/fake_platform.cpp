/*
 * Answers clock, image, memory-region and guarded-read queries from one shared global,
 * fakePlatform, instead of from the real process. A test fills in its fields, runs the code under
 * test, then reads back the counters that the clock, image and read calls bump. That state
 * outlives a single test, so it needs a reset between tests.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdint>

#include "platform/region_walk.h"

FakePlatform fakePlatform;

void resetFakePlatform() { fakePlatform = FakePlatform{}; }

std::uint16_t localClockSecond() {
    ++fakePlatform.clockReads;
    return fakePlatform.clockSecond;
}

const std::uint8_t* mainImageBase() {
    ++fakePlatform.imageQueries;
    return fakePlatform.image.begin;
}

ByteRange mainImageRange() {
    ++fakePlatform.imageQueries;
    return fakePlatform.image;
}

namespace {

// Ranges are half-open, so ones that merely touch, such as [0, 4) and [4, 8), do not overlap.
bool overlaps(ByteRange a, ByteRange b) { return a.begin < b.end && b.begin < a.end; }

std::uintptr_t addressOf(const std::uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The allocation base of committed memory outside the image when no allocations are listed.
constexpr std::uintptr_t kOtherAllocation = 0x10000;

}  // namespace

// The region holding address is bounded by the nearest edges of the lists on either
// side. Allocation-free: the frame benchmarks and the allocation test query through it.
bool queryOwnRegion(std::uintptr_t address, MemoryRegion& region, void*) {
    std::uintptr_t begin = 0, end = UINTPTR_MAX;
    auto edge = [&](const std::uint8_t* p) {
        const std::uintptr_t e = addressOf(p);
        if (e <= address)
            begin = std::max(begin, e);
        else
            end = std::min(end, e);
    };
    auto holds = [&](ByteRange r) { return addressOf(r.begin) <= address && address < addressOf(r.end); };

    // An empty list means everything is readable, holes aside.
    bool readable = fakePlatform.readable.empty();
    if (!readable) {
        const auto& list = fakePlatform.readable;
        // The binary search needs the list sorted by begin and free of overlaps, as only the range
        // before next is tested. With [0x1000, 0x2000) and [0x3000, 0x4000), address 0x2500 gets
        // the unreadable gap 0x2000 to 0x3000.
        const auto next = std::upper_bound(list.begin(), list.end(), address, [&](std::uintptr_t a, const ByteRange& r) {
            return a < addressOf(r.begin);
        });
        if (next != list.end()) edge(next->begin);
        if (next != list.begin()) {
            edge(next[-1].begin);
            edge(next[-1].end);
            readable = holds(next[-1]);
        }
    }
    // Holes come after the readable list so that they override it.
    for (const ByteRange& hole : fakePlatform.unreadable) {
        edge(hole.begin);
        edge(hole.end);
        if (holds(hole)) readable = false;
    }
    bool committed = fakePlatform.allocations.empty();
    std::uintptr_t allocationBase = 0;
    if (committed) {
        // The image is an allocation of its own amid committed memory of others.
        edge(fakePlatform.image.begin);
        edge(fakePlatform.image.end);
        allocationBase = holds(fakePlatform.image) ? addressOf(fakePlatform.image.begin) : kOtherAllocation;
    }
    for (const ByteRange& allocation : fakePlatform.allocations) {
        edge(allocation.begin);
        edge(allocation.end);
        if (holds(allocation)) {
            committed = true;
            allocationBase = addressOf(allocation.begin);
        }
    }
    // With allocations listed, an address in none of them is free, with base 0 and no access, even
    // if the readable list holds it.
    region = {begin, end, allocationBase, committed ? kMemCommit : kMemFree,
              committed && readable ? kPageReadWrite : kPageNoAccess};
    return true;
}

bool guardedRead(ByteRange range, GuardedRead read, void* context) {
    ++fakePlatform.guardedReads;
    // The read runs in full even when a fault is then reported, so context may already be changed
    // on false.
    read(context);
    // The count already includes this call: with faultingFrom at 3, the third call is the first
    // that can fail.
    if (fakePlatform.guardedReads < fakePlatform.faultingFrom) return true;
    for (const ByteRange& f : fakePlatform.faulting) {
        if (overlaps(f, range)) {
            ++fakePlatform.faults;
            return false;
        }
    }
    return true;
}
