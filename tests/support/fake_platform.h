#pragma once
// Knobs of the fake platform that native tests link instead of the Windows glue. Its
// region query answers from the lists below; the core's region walk does the rest,
// as it does over VirtualQuery's answers.
#include <cstddef>
#include <vector>

#include "platform/platform.h"

struct FakePlatform {
    std::uint16_t clockSecond = 0;
    ByteRange image;                     // what mainImageRange returns; mainImageBase its begin
    // In address order, not overlapping; empty: the whole address space is readable.
    std::vector<ByteRange> readable;
    // Taken out of the readable memory: the region walk and isReadable skip them, as
    // they would pages that the game has made unreadable.
    std::vector<ByteRange> unreadable;
    // The allocations memory belongs to, each based at its begin; memory outside them
    // all is free. Empty: image is one allocation, all other memory committed and of
    // another allocation.
    std::vector<ByteRange> allocations;
    // Taken away behind the region query's back: the query still says readable, but
    // a guarded read over any of these bytes faults. The read is run to its end first,
    // so that whatever it wrote is there for a careless caller to use.
    std::vector<ByteRange> faulting;
    // The guarded read (as counted in guardedReads) from which faulting strikes; 0 or 1:
    // from the first. Lets a test take memory away between a scan and the reads after it.
    std::size_t faultingFrom = 0;
    std::size_t clockReads = 0;
    std::size_t imageQueries = 0;
    std::size_t guardedReads = 0;
    std::size_t faults = 0;
};

extern FakePlatform fakePlatform;

// Back to defaults: clock at 0, empty image, everything readable, counters zero.
void resetFakePlatform();
