#include "fake_platform.h"

#include <algorithm>

FakePlatform fakePlatform;

void resetFakePlatform() { fakePlatform = FakePlatform{}; }

std::uint16_t localClockSecond() {
    ++fakePlatform.clockReads;
    return fakePlatform.clockSecond;
}

ByteRange mainImageRange() {
    ++fakePlatform.imageQueries;
    return fakePlatform.image;
}

void forEachReadableRegion(ByteRange range, RegionVisitor visit, void* context) {
    if (fakePlatform.readable.empty()) {
        if (range.begin < range.end) visit(range, context);
        return;
    }
    // Regions are given in address order; adjacent ones merge as on Windows.
    const std::uint8_t* runBegin = nullptr;
    const std::uint8_t* runEnd = nullptr;
    auto flush = [&]() -> bool {
        const std::uint8_t* b = std::max(runBegin, range.begin);
        const std::uint8_t* e = std::min(runEnd, range.end);
        return b >= e || visit({b, e}, context);
    };
    for (const ByteRange& r : fakePlatform.readable) {
        if (runBegin && r.begin == runEnd) {
            runEnd = r.end;
            continue;
        }
        if (runBegin && !flush()) return;
        runBegin = r.begin;
        runEnd = r.end;
    }
    if (runBegin) flush();
}

bool isReadable(const void* address, std::size_t size) {
    if (fakePlatform.readable.empty()) return true;
    auto* p = static_cast<const std::uint8_t*>(address);
    // Walk merged runs so a span may cross adjacent regions.
    for (const ByteRange& r : fakePlatform.readable) {
        if (p >= r.begin && p < r.end) {
            if (static_cast<std::size_t>(r.end - p) >= size) return true;
            size -= static_cast<std::size_t>(r.end - p);
            p = r.end;
        }
    }
    return size == 0;
}
