/*
 * Carries a scan for several signatures across copied pieces of memory, so a match cut by a chunk
 * boundary is still found. Each call to searchChunk puts the kept tail in front of the new bytes,
 * resumes every unfinished signature at its own knownStart, then saves a new tail for the next
 * call. startChunkedSearch must come first, and chunks of a run must follow in address order,
 * since a jump drops the partial matches.
 */
#include "search/chunked_search.h"

#include <cstring>

void startChunkedSearch(ChunkedSearch& search, const Signature* signatures, std::size_t count) {
    search = ChunkedSearch{};
    search.count = count < kMaxSignatures ? count : kMaxSignatures;
    for (std::size_t k = 0; k < search.count; ++k) {
        search.signatures[k] = signatures[k];
        search.tooLong[k] = std::strlen(signatures[k].mask) > kChunkRoom + 1;
    }
}

bool searchChunk(ChunkedSearch& search, std::uint64_t address, std::uint8_t* bytes, std::size_t size, bool newRun) {
    if (newRun || address != search.seenEnd) {
        search.tailSize = 0;
        for (std::uint64_t& start : search.knownStart) start = address;
    }
    // The chunk with the end of the one before it, as one range of the run.
    std::memcpy(bytes - search.tailSize, search.tail, search.tailSize);
    const std::uint8_t* const begin = bytes - search.tailSize;
    const std::uint64_t beginAddress = address - search.tailSize;
    const std::uint8_t* const end = bytes + size;
    auto at = [&](std::size_t k) { return begin + (search.knownStart[k] - beginAddress); };

    // Mostly every index is 0 at the chunk's start: then one pass serves all.
    std::size_t pending[kMaxSignatures];
    std::size_t n = 0;
    bool oneStart = true;
    for (std::size_t k = 0; k < search.count; ++k) {
        if (search.found[k] || search.tooLong[k]) continue;
        // The group scan takes a single range, so one differing start sends every pending
        // signature to its own scan.
        if (n && search.knownStart[k] != search.knownStart[pending[0]]) oneStart = false;
        pending[n++] = k;
    }
    const std::uint8_t* results[kMaxSignatures] = {};
    if (n && oneStart) {
        Signature group[kMaxSignatures];
        for (std::size_t i = 0; i < n; ++i) group[i] = search.signatures[pending[i]];
        scanRangeMany(ByteRange{at(pending[0]), end}, group, results, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const Signature& s = search.signatures[pending[i]];
            results[i] = scanRange(ByteRange{at(pending[i]), end}, s.pattern, s.mask);
        }
    }
    bool all = true;
    // A signature left out as too long keeps the answer false, so the caller's pass is not cut
    // short.
    for (std::size_t k = 0; k < search.count; ++k) all = all && !search.tooLong[k];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = pending[i];
        const Signature& s = search.signatures[k];
        if (results[i]) {
            search.found[k] = true;
            search.match[k] = beginAddress + static_cast<std::uint64_t>(results[i] - begin);
            continue;
        }
        all = false;
        // With the chunk ending at 0x2000 and 3 bytes matched so far, the next scan starts at
        // 0x1FFD.
        search.knownStart[k] = address + size - matchIndexAt(ByteRange{at(k), end}, s.pattern, s.mask, end);
    }

    const std::size_t seen = static_cast<std::size_t>(end - begin);
    // Counts the old tail too, so a partial match survives several chunks shorter than kChunkRoom.
    search.tailSize = seen < kChunkRoom ? seen : kChunkRoom;
    std::memcpy(search.tail, end - search.tailSize, search.tailSize);
    search.seenEnd = address + size;
    return all;
}
