#include "fake_platform.h"

#include <algorithm>
#include <cstdint>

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

namespace {

bool overlaps(ByteRange a, ByteRange b) { return a.begin < b.end && b.begin < a.end; }

// The readable memory within range as maximal runs in address order: the readable
// regions (adjacent ones merge, as on Windows) less the unreadable ones.
std::vector<ByteRange> readableRuns(ByteRange range) {
    std::vector<ByteRange> runs;
    if (fakePlatform.readable.empty()) {
        runs.push_back(range);
    } else {
        for (const ByteRange& r : fakePlatform.readable) {
            if (!runs.empty() && runs.back().end == r.begin)
                runs.back().end = r.end;
            else
                runs.push_back(r);
        }
    }
    for (const ByteRange& hole : fakePlatform.unreadable) {
        std::vector<ByteRange> kept;
        for (const ByteRange& r : runs) {
            if (!overlaps(r, hole)) {
                kept.push_back(r);
                continue;
            }
            if (r.begin < hole.begin) kept.push_back({r.begin, hole.begin});
            if (hole.end < r.end) kept.push_back({hole.end, r.end});
        }
        runs = kept;
    }
    std::vector<ByteRange> clipped;
    for (const ByteRange& r : runs) {
        const ByteRange c{std::max(r.begin, range.begin), std::min(r.end, range.end)};
        if (c.begin < c.end) clipped.push_back(c);
    }
    return clipped;
}

}  // namespace

void forEachReadableRegion(ByteRange range, RegionVisitor visit, void* context) {
    if (!(range.begin < range.end)) return;
    for (const ByteRange& run : readableRuns(range))
        if (!visit(run, context)) return;
}

bool isReadable(const void* address, std::size_t size) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (size > UINTPTR_MAX - at) return false;
    if (size == 0) return true;
    const auto* p = static_cast<const std::uint8_t*>(address);
    const ByteRange span{p, p + size};
    // Allocation-free for the common case: frame benchmarks and the allocation test
    // run with everything readable.
    if (fakePlatform.readable.empty() && fakePlatform.unreadable.empty()) return true;
    for (const ByteRange& run : readableRuns(span))
        if (run.begin == span.begin && run.end == span.end) return true;
    return false;
}

bool guardedRead(ByteRange range, GuardedRead read, void* context) {
    ++fakePlatform.guardedReads;
    read(context);
    if (fakePlatform.guardedReads < fakePlatform.faultingFrom) return true;
    for (const ByteRange& f : fakePlatform.faulting) {
        if (overlaps(f, range)) {
            ++fakePlatform.faults;
            return false;
        }
    }
    return true;
}
