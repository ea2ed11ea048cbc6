#pragma once
// Knobs of the fake platform that native tests link instead of the Windows glue.
#include <cstddef>
#include <vector>

#include "platform/platform.h"

struct FakePlatform {
    std::uint16_t clockSecond = 0;
    ByteRange image;                     // what mainImageRange returns
    std::vector<ByteRange> readable;     // empty: the whole address space is readable
    std::size_t clockReads = 0;
    std::size_t imageQueries = 0;
};

extern FakePlatform fakePlatform;

// Back to defaults: clock at 0, empty image, everything readable, counters zero.
void resetFakePlatform();
