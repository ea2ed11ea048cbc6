#pragma once
// Shared between scanner.cpp and the per-instruction-set filter loops. Nothing
// here is inline: the AVX2 file is compiled with -mavx2, and an inline function
// emitted there could be the copy the linker keeps for the baseline callers.
#include <cstddef>
#include <cstdint>

#include "game/scanner.h"

// A signature prepared for the fast core.
//
// Why the fast core returns what the byte loop returns: the loop returns s (the
// start of its first completed match) exactly when (a) the pattern occurs at s
// under the mask and (b) the loop's match index is 0 just before byte s, and no
// smaller s qualifies. The filter loops visit every start s in address order
// whose two anchor bytes (fixed bytes of the pattern) are in place, which
// includes every occurrence; each is checked in full (a), then (b) is decided by
// replaying the loop over the preceding bytes as a set of possible match indices
// (bit i set: index i possible). Replay starts either at a point where the index
// is known exactly, or a little further back with every index possible; the true
// index is always in the set, so once the set is a single index that index is
// the loop's. If it stays ambiguous, replay goes further back, at the latest to
// the start of the range, where the index is 0. Transitions that would complete
// a match before s are dropped from the set: the loop cannot have completed one
// there, since that occurrence was visited earlier and rejected.
struct ScanAnchor {
    std::uint32_t offset;
    std::uint8_t value;
};

struct CompiledSignature {
    const std::uint8_t* pattern;
    const char* mask;
    std::size_t length;             // characters in the mask
    bool fast;                      // false: the byte loop serves this one
    ScanAnchor anchors[2];          // two fixed positions (the same one twice if only one exists)
    std::uint32_t reach;            // 1 + the larger anchor offset
    std::uint64_t allIndices;       // bits 0 .. length-1
    std::uint64_t matches[256];     // bit i: the byte satisfies mask position i
};

// Where the replay of one signature stands: the exact set (one bit) of match
// indices just before byte `position` of the range.
struct ScanReplay {
    std::size_t position;
    std::uint64_t indices;
};

void compileSignature(const Signature& signature, CompiledSignature& compiled);

// For a start s that passed the anchors: true when the loop's result is s.
// Starts must be offered in increasing order per replay; s + length <= size.
bool acceptStart(const CompiledSignature& signature, ScanReplay& replay, const std::uint8_t* base,
                 std::size_t s);

// Runs the filter over [base, base + size) for every signature with a null
// result (results[k] is set when found). Each signature must be fast.
using FilterLoop = void (*)(const std::uint8_t* base, std::size_t size, const CompiledSignature* signatures,
                            const std::uint8_t** results, std::size_t count);
void filterLoopSse2(const std::uint8_t* base, std::size_t size, const CompiledSignature* signatures,
                    const std::uint8_t** results, std::size_t count);
void filterLoopAvx2(const std::uint8_t* base, std::size_t size, const CompiledSignature* signatures,
                    const std::uint8_t** results, std::size_t count);
