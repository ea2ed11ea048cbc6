// libFuzzer target: the fast scanner (single, one pass for several signatures,
// and over split readable runs) against the plain byte loop, on every vector
// path the CPU has (SSE2, SSSE3, AVX2 in both of its walks, AVX-512;
// LUMENWICK_SCAN_CAP caps them), so through the compare, table and pair-key
// filters. Built and run by scripts/fuzz.sh. Aborts on the first disagreement.
//
// Input: a header, then the memory.
//   byte 0      bits 0-1: signature count - 1 (3 means 3); bit 2: map memory
//               into a tiny alphabet; bits 3-7: region split seed
//   byte 1      alphabet size (1 + value % 4) and a salt; bit 7 set: the letters
//               agree in their low four bits (bit 6 too: six), the bits the
//               vector paths index their tables by (those of a first anchor, or
//               of the pair key: then alike)
//   byte 2      below 0xC0: the memory as given; else it is repeated (each copy
//               with one byte changed) to 1 + value % 64 pages and a few bytes,
//               long enough for the walk in groups of chunks
//   byte 3      bits 0-5: how far past a 64-byte boundary the memory begins
//   per signature: length byte (1 + value % 24, or up to 70 when bit 7 is set),
//               then per position one byte: bit 0 wildcard, the rest picks the
//               pattern byte (from the alphabet when mapping, else raw)
//   rest        memory
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "byte_loop.h"
#include "game/scanner.h"
#include "scan_ways.h"

namespace {

constexpr auto oracle = byteLoopScan;

std::size_t comparisons = 0;

void printComparisons() { std::fprintf(stderr, "scanner_fuzz: %zu comparisons, 0 mismatches\n", comparisons); }

[[noreturn]] void mismatch(const char* what, const ScanWay& way, const std::string& mask, const void* got,
                           const void* want) {
    std::fprintf(stderr, "MISMATCH %s on %s, mask %s: got %p, byte loop %p\n", what, way.name, mask.c_str(), got,
                 want);
    std::abort();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t next() {
        if (!size) return 0;
        --size;
        return *data++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(printComparisons);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::uint8_t control = in.next();
    const std::uint8_t alphabetByte = in.next();
    const std::uint8_t tiling = in.next();
    const bool tiled = tiling >= 0xC0;
    const std::size_t shift = in.next() & 63;
    const std::size_t count = 1 + (control & 3) % 3;
    const bool mapped = (control & 4) != 0;
    std::uint8_t alphabet[4];
    const std::size_t letters = 1 + alphabetByte % 4;
    const unsigned shared = alphabetByte & 0x80 ? (alphabetByte & 0x40 ? 0x3F : 0x0F) : 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const unsigned letter = alphabetByte * (2 * i + 1) + 0x41 * i;
        alphabet[i] = static_cast<std::uint8_t>(shared ? (alphabetByte & shared) | ((letter << 2) & ~shared) : letter);
    }

    std::vector<std::uint8_t> patterns[kMaxSignatures];
    std::string masks[kMaxSignatures];
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t lengthByte = in.next();
        const std::size_t length = 1 + (lengthByte & 0x80 ? lengthByte % 70 : lengthByte % 24);
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = in.next();
            masks[k].push_back(b & 1 ? '?' : 'x');
            patterns[k].push_back(mapped ? alphabet[(b >> 1) % letters] : static_cast<std::uint8_t>(b >> 1 | b << 7));
        }
    }

    // The memory at the end of a heap block of its size and shift, shift bytes
    // past a 64-byte boundary: the sanitizer sees any read past it.
    std::vector<std::uint8_t> given(in.data, in.data + in.size);
    if (tiled && !given.empty()) {
        const std::size_t want = (std::size_t{1} + tiling % 64) * 4096 + tiling * 37 % 64;
        for (std::size_t copy = 1; given.size() < want; ++copy) {
            const std::size_t length = std::min<std::size_t>(in.size, want - given.size());
            given.insert(given.end(), in.data, in.data + length);
            given[given.size() - 1 - copy * 7919 % length] ^= static_cast<std::uint8_t>(copy);
        }
    }
    if (mapped)
        for (auto& b : given) b = alphabet[b % letters];
    struct AlignedDelete {
        void operator()(std::uint8_t* p) const { ::operator delete(p, std::align_val_t{64}); }
    };
    const std::unique_ptr<std::uint8_t, AlignedDelete> block(
        static_cast<std::uint8_t*>(::operator new(shift + given.size(), std::align_val_t{64})));
    std::uint8_t* base = given.empty() ? nullptr : block.get() + shift;
    const ByteRange range{base, base + given.size()};
    if (base) std::copy(given.begin(), given.end(), base);
    const std::vector<std::uint8_t>& memory = given;

    Signature signatures[kMaxSignatures];
    const std::uint8_t* expected[kMaxSignatures];
    for (std::size_t k = 0; k < count; ++k) {
        signatures[k] = {patterns[k].data(), masks[k].c_str()};
        expected[k] = oracle(range, patterns[k].data(), masks[k].c_str());
    }

    // Readable regions for the image walk, cut at places drawn from the seed.
    resetFakePlatform();
    fakePlatform.image = range;
    std::vector<ByteRange> runs;
    if (!memory.empty()) {
        std::uint32_t seed = 0x9E3779B9u * (control >> 3) + static_cast<std::uint32_t>(memory.size());
        auto draw = [&](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (std::size_t at = 0; at < memory.size();) {
            const std::size_t end = std::min(memory.size(), at + 1 + draw(control >> 3 ? (tiled ? 1u << 17 : 200) : 1u << 30));
            fakePlatform.readable.push_back({base + at, base + end});
            if (!runs.empty() && runs.back().end == base + at)
                runs.back().end = base + end;
            else
                runs.push_back({base + at, base + end});
            at = end + (draw(2) ? 0 : draw(4));
        }
    }

    const ScanPath pinned = pinnedScanPath();
    const Avx2Walk pinnedWalk = pinnedAvx2Walk();
    for (const ScanWay& way : kScanWays) {
        if (!pinScanWay(way)) continue;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* got = scanRange(range, signatures[k].pattern, signatures[k].mask);
            if (got != expected[k]) mismatch("scanRange", way, masks[k], got, expected[k]);
            ++comparisons;
        }
        const std::uint8_t* many[kMaxSignatures];
        scanRangeMany(range, signatures, many, count);
        for (std::size_t k = 0; k < count; ++k) {
            if (many[k] != expected[k]) mismatch("scanRangeMany", way, masks[k], many[k], expected[k]);
            ++comparisons;
        }
        if (!memory.empty()) {
            const std::uint8_t* found[kMaxSignatures];
            findSignatures(signatures, found, count);
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* want = nullptr;
                for (const ByteRange& run : runs)
                    if ((want = oracle(run, signatures[k].pattern, signatures[k].mask))) break;
                if (found[k] != want) mismatch("findSignatures", way, masks[k], found[k], want);
                ++comparisons;
            }
        }
    }
    setScanPath(pinned);
    setAvx2Walk(pinnedWalk);
    return 0;
}
