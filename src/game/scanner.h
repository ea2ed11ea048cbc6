#pragma once
// Byte-signature search. The core works on any byte range; findSignature and
// findSignatures run it over the readable parts of the main module's image.
//
// Semantics (exactly those of the plain byte loop, quirks included): one forward
// pass with one match index i; a byte that matches pattern[i] (or mask[i] == '?')
// advances i, anything else resets i to 0 without retrying that byte as the start
// of a new match. The first completed match wins. An empty mask matches nothing.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

struct Signature {
    const std::uint8_t* pattern;  // only the first strlen(mask) bytes are read
    const char* mask;             // '?' is a wildcard; at least one character
};

// Core, over [range.begin, range.end). Null when there is no match. Never reads
// outside the range.
const std::uint8_t* scanRange(ByteRange range, const std::uint8_t* pattern, const char* mask);

// Several signatures in one pass; results[k] is what scanRange would return for
// signatures[k]. count is at most kMaxSignatures.
inline constexpr std::size_t kMaxSignatures = 3;
void scanRangeMany(ByteRange range, const Signature* signatures, const std::uint8_t** results,
                   std::size_t count);

// The plain byte loop itself, one byte per step. The fast core must agree with it
// on every input; kept for tests, benchmarks and masks the fast core declines.
const std::uint8_t* scanRangeReference(ByteRange range, const std::uint8_t* pattern, const char* mask);

// Over the main module's image, one readable run after another (a match never
// spans an unreadable gap), up to the end of the image's own allocation
// (forEachReadableImageRun), whatever its size fields say. The module's base is
// queried on every call. A run
// that faults while it is scanned (the game took a page away after the region walk)
// ends the pass with nothing found: findSignatures then answers false, and its nulls
// say nothing of whether the signatures are there (with more than kMaxSignatures,
// only those of the pass that faulted are null).
const std::uint8_t* findSignature(const std::uint8_t* pattern, const char* mask);
bool findSignatures(const Signature* signatures, const std::uint8_t** results, std::size_t count);

// Which vector code the core runs. automatic takes AVX-512 (with VBMI) when the
// CPU and OS support it, else AVX2 when they do, else SSSE3 when the CPU has it,
// else SSE2. Tests and benchmarks pin a path to compare them; the module itself
// never calls setScanPath.
enum class ScanPath { automatic, sse2, ssse3, avx2, avx512 };  // in rising order
// True when the CPU and OS support the path and it is not above the cap.
bool scanPathAvailable(ScanPath path);
// False (and nothing changes) when the path is not available here.
bool setScanPath(ScanPath path);
// The path that scans run on now, never automatic.
ScanPath activeScanPath();
// The path setScanPath pinned, automatic when none is: what a test that pins
// paths puts back when it is done.
ScanPath pinnedScanPath();
// Makes every path above highest unavailable, as on a CPU without it, so that a
// machine with AVX-512 also proves the paths below it (automatic: no cap). For
// test programs and benchmarks only: the module never calls it. A pinned path
// above the new cap falls back to automatic. Answers the cap it replaced.
ScanPath capScanPath(ScanPath highest);

// How the AVX2 path walks memory: in one stream of loads prefetched far ahead, or
// in groups of four chunks stepped together with a near non-temporal prefetch.
// Which is faster depends on the core: chunk groups on Zen 3 (about 1.45 times
// from memory), one stream on Zen 5 (chunk groups about 0.83 of it). automatic
// takes chunk groups on AMD's family 19h, whose AVX2-only CPUs are Zen 3, and one
// stream elsewhere. Both find exactly what the byte loop finds. Tests and
// benchmarks pin a walk to cover and compare both.
enum class Avx2Walk { automatic, oneStream, chunkGroups };
void setAvx2Walk(Avx2Walk walk);
// The walk setAvx2Walk pinned, automatic when none is.
Avx2Walk pinnedAvx2Walk();
// The walk the AVX2 path takes now, never automatic.
Avx2Walk activeAvx2Walk();

// The byte loop's match index just before position (range.begin <= position <=
// range.end) in a scan that began at range.begin and completed no match before
// position. That index i means the loop's index was 0 just before position - i, so
// a fresh scan from there goes on exactly as that one would: a caller that sees
// memory in pieces (a copy in chunks) still finds what one scan over it finds.
std::size_t matchIndexAt(ByteRange range, const std::uint8_t* pattern, const char* mask,
                         const std::uint8_t* position);
