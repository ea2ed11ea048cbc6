#pragma once
// The add-on's search pass over memory seen only in pieces: copies of each readable
// run, chunk after chunk. It finds exactly what one scan per run finds (the add-on
// scanning in place): the scanner has no backtracking, so each signature's scan goes
// on in the next chunk from the byte where its match index was last 0, which lies at
// most kChunkRoom bytes back (matchIndexAt).
#include <cstddef>
#include <cstdint>

#include "camera/camera_signature.h"
#include "game/scanner.h"
#include "game/signatures.h"

// The longest of the block signatures the probe searches for, each checked against
// its mask.
consteval std::size_t longestBlockSignature() {
    constexpr std::size_t patterns[] = {sizeof kCameraPattern, sizeof kWeatherPattern, sizeof kFallbackPattern};
    constexpr std::size_t masks[] = {sizeof kCameraMaskText - 1, sizeof kWeatherMaskText - 1, sizeof kFallbackMaskText - 1};
    std::size_t longest = 0;
    for (std::size_t b = 0; b < kGameBlockCount; ++b) {
        if (patterns[b] != masks[b]) throw "a block signature's pattern and mask differ in length";
        longest = patterns[b] > longest ? patterns[b] : longest;
    }
    return longest;
}

// Writable bytes a chunk buffer keeps before its first byte, for the end of the chunk
// before it: a match index is at most one less than its mask's length (a camera
// signature given on the command line may be longer than the add-on's).
inline constexpr std::size_t kChunkRoom =
    (kLongestProbeSignature > longestBlockSignature() ? kLongestProbeSignature : longestBlockSignature()) - 1;
static_assert(kChunkRoom + 1 >= kLongestPattern);

struct ChunkedSearch {
    std::size_t count = 0;
    Signature signatures[kMaxSignatures];
    bool found[kMaxSignatures] = {};
    bool tooLong[kMaxSignatures] = {};  // a mask longer than kChunkRoom + 1: left out
    std::uint64_t match[kMaxSignatures] = {};  // where each first matched, once found
    std::uint64_t knownStart[kMaxSignatures] = {};  // where its match index is 0, in the current run
    std::uint64_t seenEnd = 0;                      // just past the last byte seen
    std::uint8_t tail[kChunkRoom] = {};             // the last bytes seen in the run
    std::size_t tailSize = 0;
};

// A search for count (at most kMaxSignatures) signatures, whose masks have at most
// kChunkRoom + 1 characters (a longer one is left out: it would find nothing, rather
// than read before a chunk's buffer); nothing seen yet.
void startChunkedSearch(ChunkedSearch& search, const Signature* signatures, std::size_t count);

// The next chunk: its size bytes at address, which the process holding them calls
// [address, address + size); kChunkRoom writable bytes lie before bytes. newRun: the
// chunk begins a readable run (a match never spans runs). True once every signature
// is found: the pass can stop.
bool searchChunk(ChunkedSearch& search, std::uint64_t address, std::uint8_t* bytes, std::size_t size, bool newRun);
