#include "game/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_loop.h"
#include "fake_platform.h"
#include "scan_ways.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto oracle = byteLoopScan;

std::vector<ScanPath> availablePaths() {
    std::vector<ScanPath> paths;
    for (ScanPath path : kScanPaths)
        if (scanPathAvailable(path)) paths.push_back(path);
    return paths;
}

// Puts back the path and the walk pinned before it.
struct PathGuard {
    const ScanPath pinned = pinnedScanPath();
    const Avx2Walk walk = pinnedAvx2Walk();
    ~PathGuard() {
        setScanPath(pinned);
        setAvx2Walk(walk);
    }
};

// Bytes the scanner must not touch: poisoned where AddressSanitizer runs.
void poisonBytes(ByteRange range) {
#if defined(__SANITIZE_ADDRESS__)
    if (range.begin < range.end) ASAN_POISON_MEMORY_REGION(range.begin, static_cast<std::size_t>(range.end - range.begin));
#else
    (void)range;
#endif
}
void unpoisonBytes(ByteRange range) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(range.begin, static_cast<std::size_t>(range.end - range.begin));
#else
    (void)range;
#endif
}

// A heap block of exactly the given bytes, so that the sanitizer flags any read
// one byte before or past the range. Or, given an alignment, the bytes placed at
// that offset from a 64-byte boundary inside a larger block whose other bytes are
// poisoned (a read before the range is caught from the granule below it on).
struct ExactBuffer {
    explicit ExactBuffer(const std::uint8_t* bytes, std::size_t size)
        : data(new std::uint8_t[size ? size : 1]), begin(data.get()), size(size) {
        if (size) std::memcpy(data.get(), bytes, size);
    }
    ExactBuffer(const std::uint8_t* bytes, std::size_t size, std::size_t alignment)
        : data(new std::uint8_t[size + 256]), size(size), placed(true) {
        const auto aligned = (reinterpret_cast<std::uintptr_t>(data.get()) + 64 + 63) & ~std::uintptr_t{63};
        begin = reinterpret_cast<std::uint8_t*>(aligned + alignment % 64);
        std::memcpy(begin, bytes, size);
        poisonBytes({data.get(), begin});
        poisonBytes({begin + size, data.get() + size + 256});
    }
    ~ExactBuffer() {
        if (placed) unpoisonBytes({data.get(), data.get() + size + 256});
    }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    ByteRange range() const { return {begin, begin + size}; }
    std::ptrdiff_t offsetOf(const std::uint8_t* p) const { return p ? p - begin : -1; }
    std::unique_ptr<std::uint8_t[]> data;
    std::uint8_t* begin;
    std::size_t size;
    bool placed = false;
};

struct Real {
    Bytes pattern;
    std::string mask;
};

const Real kCamera{{0x48, 0x8B, 0x15, 0, 0, 0, 0, 0x48, 0x8D, 0x2D, 0, 0, 0, 0, 0x48, 0x8B, 0xCD},
                   "xxx????xxx????xxx"};
const Real kWeather{{0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F}, "xxxxxxx"};
const Real kFallback{{0x88, 0x88, 0x88, 0xBD}, "xxxx"};
// The three in the order the sampler passes them.
const Signature kRealSignatures[] = {{kCamera.pattern.data(), kCamera.mask.c_str()},
                                     {kWeather.pattern.data(), kWeather.mask.c_str()},
                                     {kFallback.pattern.data(), kFallback.mask.c_str()}};

void plant(Bytes& memory, const Real& r, std::size_t at) {
    std::copy(r.pattern.begin(), r.pattern.end(), memory.begin() + static_cast<std::ptrdiff_t>(at));
}

// ---------------------------------------------------------------------------

struct EdgeCase {
    const char* name;
    Bytes memory;
    Bytes pattern;
    const char* mask;
    std::ptrdiff_t expected;  // offset of the match, -1 for none
};

const EdgeCase kEdgeCases[] = {
    {"failing byte is not retried", {0x41, 0x41, 0x41, 0x42}, {0x41, 0x41, 0x42}, "xxx", -1},
    {"occurrence overlapping a failed partial match is lost", {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x43}, {0x41, 0x42, 0x41, 0x42, 0x43}, "xxxxx", -1},
    {"after 48 48 8B no match starts at the second 48", {0x48, 0x48, 0x8B}, {0x48, 0x8B}, "xx", -1},
    {"found once the run of the first byte has the right parity", {0x48, 0x48, 0x8B, 0x48, 0x8B}, {0x48, 0x8B}, "xx", 3},
    {"two occurrences: the lower wins", {0x00, 0x10, 0x20, 0x00, 0x10, 0x20}, {0x10, 0x20}, "xx", 1},
    {"single wildcard matches at the base", {0x7F, 0x01}, {0x00}, "?", 0},
    {"leading wildcard matches at the base", {0x99, 0x01, 0x02}, {0x00, 0x01, 0x02}, "?xx", 0},
    {"leading wildcard: a failed try shifts the next one", {0x05, 0x05, 0x01, 0x02}, {0x00, 0x01, 0x02}, "?xx", -1},
    {"final byte one past the end", {0x00, 0x10, 0x20}, {0x10, 0x20, 0x30}, "xxx", -1},
    {"match ending on the last byte", {0x00, 0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}, "xxx", 1},
    {"pattern bytes under '?' do not count", {0x05, 0xAA, 0x07}, {0x05, 0x00, 0x07}, "x?x", 0},
    {"zero bytes inside the pattern", {0x01, 0x00, 0x00, 0x02}, {0x00, 0x00, 0x02}, "xxx", 1},
    {"only the first strlen(mask) pattern bytes are read", {0x01, 0x02, 0x09}, {0x01, 0x02, 0x03}, "xx", 0},
    {"empty range", {}, {0x01}, "x", -1},
    {"empty mask matches nothing", {0x01, 0x02}, {0x01}, "", -1},
    {"all wildcards longer than the range", {0x01, 0x02}, {0, 0, 0}, "???", -1},
    {"all wildcards", {0x01, 0x02, 0x03}, {0, 0, 0}, "???", 0},
    {"fallback after a long run of its first byte", {0x88, 0x88, 0x88, 0x88, 0x88, 0xBD}, {0x88, 0x88, 0x88, 0xBD}, "xxxx", -1},
    {"fallback after a run of 7", {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xBD}, {0x88, 0x88, 0x88, 0xBD}, "xxxx", 4},
};

TEST(Scanner, EdgeCasesOnEveryEntryPoint) {
    PathGuard guard;
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer buffer(c.memory.data(), c.memory.size());
        EXPECT_EQ(buffer.offsetOf(oracle(buffer.range(), c.pattern.data(), c.mask)), c.expected) << "oracle";
        EXPECT_EQ(buffer.offsetOf(scanRangeReference(buffer.range(), c.pattern.data(), c.mask)), c.expected);
        for (const ScanWay& way : availableScanWays()) {
            SCOPED_TRACE(way.name);
            ASSERT_TRUE(pinScanWay(way));
            EXPECT_EQ(buffer.offsetOf(scanRange(buffer.range(), c.pattern.data(), c.mask)), c.expected);
            const Signature signature{c.pattern.data(), c.mask};
            const std::uint8_t* many = reinterpret_cast<const std::uint8_t*>(1);
            scanRangeMany(buffer.range(), &signature, &many, 1);
            EXPECT_EQ(buffer.offsetOf(many), c.expected);
            resetFakePlatform();
            fakePlatform.image = buffer.range();
            EXPECT_EQ(buffer.offsetOf(findSignature(c.pattern.data(), c.mask)), c.expected);
        }
    }
}

// ---------------------------------------------------------------------------
// Differential: fast single and multi against the oracle.

struct RandomSignature {
    Bytes pattern;
    std::string mask;
};

class Differential {
public:
    explicit Differential(std::uint32_t seed) : rng(seed) {}

    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); }

    // Bytes from a tiny alphabet, so that partial matches and runs are common.
    Bytes buffer(std::size_t size, const Bytes& alphabet) {
        Bytes bytes(size);
        for (auto& b : bytes) b = alphabet[below(static_cast<std::uint32_t>(alphabet.size()))];
        return bytes;
    }

    // A third of the time the letters agree in their low four or six bits: the
    // bits the vector paths look their tables up by.
    Bytes alphabet() {
        const std::uint32_t n = 1 + below(4);
        const std::uint32_t shared = below(3) == 0 ? (below(2) ? 0x0F : 0x3F) : 0;
        const std::uint32_t low = below(256);
        Bytes letters;
        for (std::uint32_t i = 0; i < n; ++i)
            letters.push_back(static_cast<std::uint8_t>((low & shared) | (below(256) & ~shared)));
        return letters;
    }

    // Often cut from the buffer itself, so it really occurs; masks with random
    // wildcards, a leading '?' among them.
    RandomSignature signature(const Bytes& memory, const Bytes& letters) {
        std::uint32_t length = 1 + below(below(8) == 0 ? 70 : 12);
        RandomSignature s;
        const bool cut = !memory.empty() && below(3) != 0 && length <= memory.size();
        const std::size_t at = cut ? below(static_cast<std::uint32_t>(memory.size() - length + 1)) : 0;
        const std::uint32_t wildcardShare = below(4);  // 0, 1/8, 2/8 or 3/8 of the positions
        for (std::uint32_t i = 0; i < length; ++i) {
            s.pattern.push_back(cut ? memory[at + i] : letters[below(static_cast<std::uint32_t>(letters.size()))]);
            const bool wildcard = below(8) < wildcardShare || (i == 0 && below(6) == 0);
            s.mask.push_back(wildcard ? '?' : 'x');
        }
        if (!s.mask.empty() && s.mask.find('?') != std::string::npos && below(4) == 0) {
            // A fresh byte under a wildcard must change nothing.
            for (std::size_t i = 0; i < s.mask.size(); ++i)
                if (s.mask[i] == '?') s.pattern[i] = static_cast<std::uint8_t>(below(256));
        }
        return s;
    }

    // Compares the fast entry points with the oracle on one buffer; counts cases.
    void check(const Bytes& memory, const std::vector<RandomSignature>& signatures) {
        const ExactBuffer buffer(memory.data(), memory.size());
        checkIn(buffer, memory, signatures);
    }
    // The same, the range beginning `alignment` bytes after a 64-byte boundary.
    void checkPlaced(const Bytes& memory, const std::vector<RandomSignature>& signatures, std::size_t alignment) {
        const ExactBuffer buffer(memory.data(), memory.size(), alignment);
        checkIn(buffer, memory, signatures);
    }

    void checkIn(const ExactBuffer& buffer, const Bytes& memory, const std::vector<RandomSignature>& signatures) {
        std::vector<std::ptrdiff_t> expected;
        for (const auto& s : signatures)
            expected.push_back(buffer.offsetOf(oracle(buffer.range(), s.pattern.data(), s.mask.c_str())));
        std::vector<Signature> sigs;
        for (const auto& s : signatures) sigs.push_back({s.pattern.data(), s.mask.c_str()});
        PathGuard guard;
        for (const ScanWay& way : availableScanWays()) {
            pinScanWay(way);
            for (std::size_t k = 0; k < sigs.size(); ++k) {
                record(buffer.offsetOf(scanRange(buffer.range(), sigs[k].pattern, sigs[k].mask)), expected[k],
                       memory, signatures[k], way, "single");
            }
            const std::uint8_t* results[kMaxSignatures];
            scanRangeMany(buffer.range(), sigs.data(), results, sigs.size());
            for (std::size_t k = 0; k < sigs.size(); ++k)
                record(buffer.offsetOf(results[k]), expected[k], memory, signatures[k], way, "many");
        }
    }

    void record(std::ptrdiff_t got, std::ptrdiff_t expected, const Bytes& memory, const RandomSignature& s,
                const ScanWay& way, const char* entry) {
        ++cases;
        if (expected >= 0) ++found;
        if (got == expected) return;
        if (++mismatches <= 5) {
            std::string text;
            if (memory.size() <= 4096)
                for (auto b : memory) text += std::to_string(b) + " ";
            ADD_FAILURE() << entry << " " << way.name << ": got " << got << ", oracle " << expected
                          << ", mask " << s.mask << ", size " << memory.size() << ", memory " << text;
        }
    }

    std::mt19937 rng;
    std::size_t cases = 0;
    std::size_t found = 0;
    std::size_t mismatches = 0;
};

std::size_t totalCases = 0;

void report(const char* name, const Differential& d) {
    totalCases += d.cases;
    std::printf("[ scanner  ] %s: %zu cases (%zu with a match), %zu mismatches\n", name, d.cases, d.found,
                d.mismatches);
}

TEST(Scanner, DifferentialRandomTinyAlphabets) {
    PathGuard guard;
    Differential d(20261231);
    // Sizes swept across the whole-step boundaries (64 starts per step plus the
    // anchors' reach), then a few long buffers where the replay has to look far back.
    for (std::size_t size = 0; size <= 200; ++size) {
        for (int round = 0; round < 100; ++round) {
            const Bytes letters = d.alphabet();
            const Bytes memory = d.buffer(size, letters);
            std::vector<RandomSignature> sigs;
            const std::uint32_t n = 1 + d.below(3);
            for (std::uint32_t k = 0; k < n; ++k) sigs.push_back(d.signature(memory, letters));
            d.check(memory, sigs);
        }
    }
    for (int round = 0; round < 800; ++round) {
        const Bytes letters = d.alphabet();
        const Bytes memory = d.buffer(1000 + d.below(4000), letters);
        std::vector<RandomSignature> sigs;
        for (int k = 0; k < 3; ++k) sigs.push_back(d.signature(memory, letters));
        d.check(memory, sigs);
    }
    report("random", d);
    EXPECT_EQ(d.mismatches, 0u);
}

// The real signatures, in buffers made of their own bytes and a few others, with
// planted copies and prefixes of them (runs of 88, 48 48 8B, 40 40 7E ...).
TEST(Scanner, DifferentialRealSignatures) {
    PathGuard guard;
    Differential d(42);
    const Real* reals[] = {&kCamera, &kWeather, &kFallback};
    std::vector<RandomSignature> sigs;
    for (const Real* r : reals) sigs.push_back({r->pattern, r->mask});
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = d.below(4) == 0 ? 1 + d.below(3000) : d.below(300);
        Bytes memory(size);
        for (std::size_t i = 0; i < size;) {
            const Real& r = *reals[d.below(3)];
            switch (d.below(5)) {
                case 0: memory[i++] = static_cast<std::uint8_t>(d.below(256)); break;
                case 4: {
                    // A long run of the first byte: the index then depends on the run's length.
                    const std::size_t run = d.below(200);
                    for (std::size_t j = 0; j < run && i < size; ++j) memory[i++] = r.pattern[0];
                    break;
                }
                case 1: memory[i++] = r.pattern[d.below(static_cast<std::uint32_t>(r.pattern.size()))]; break;
                default: {
                    // A copy of the signature (its wildcard bytes random), often cut short.
                    const std::size_t take = d.below(2) ? r.pattern.size() : 1 + d.below(static_cast<std::uint32_t>(r.pattern.size()));
                    for (std::size_t j = 0; j < take && i < size; ++j, ++i)
                        memory[i] = r.mask[j] == '?' ? static_cast<std::uint8_t>(d.below(256)) : r.pattern[j];
                }
            }
        }
        d.check(memory, sigs);
    }
    report("real signatures", d);
    EXPECT_EQ(d.mismatches, 0u);
}

// One signature planted at every offset of a buffer where nothing matches, across
// sizes that straddle the step boundaries: alone, and as the only one present of
// a group scanned together (the real three; pair keys alike in bits 0-3 but not
// bit 4, whose filter entries would collide), so that nothing else in the step
// makes the filter say yes for it.
TEST(Scanner, PlantedAtEveryOffset) {
    PathGuard guard;
    Differential d(7);
    const std::vector<std::vector<RandomSignature>> groups = {
        {{kCamera.pattern, kCamera.mask}, {kWeather.pattern, kWeather.mask}, {kFallback.pattern, kFallback.mask}},
        {{{0x21, 0x31}, "xx"}, {{0x42, 0x41}, "xx"}},
    };
    for (const auto& group : groups) {
        for (const RandomSignature& planted : group) {
            // The long one passes from prefetching blocks to plain ones 8 KiB before
            // its end: offsets around there and the end.
            for (std::size_t size : {17u, 63u, 64u, 65u, 80u, 81u, 127u, 128u, 129u, 200u, 8192u + 700u}) {
                const Bytes noise = d.buffer(size, {0x48, 0x8B, 0x88, 0x40, 0x90});
                for (const RandomSignature& s : group)
                    ASSERT_EQ(oracle({noise.data(), noise.data() + size}, s.pattern.data(), s.mask.c_str()), nullptr);
                for (std::size_t at = 0; at + planted.pattern.size() <= size; ++at) {
                    if (size > 8192 && at + 8192 + 200 < size) at = size - 8192 - 200;
                    if (size > 8192 && at > size - 8192 + 200 && at + 300 < size) at = size - 300;
                    Bytes memory = noise;
                    std::copy(planted.pattern.begin(), planted.pattern.end(),
                              memory.begin() + static_cast<std::ptrdiff_t>(at));
                    d.check(memory, {planted});
                    d.check(memory, group);
                }
            }
        }
    }
    report("planted", d);
    EXPECT_EQ(d.mismatches, 0u);
}

// Ranges long enough for the AVX2 path to walk them as groups of chunks stepped
// together (from the first 64-byte boundary in the range; chunks of 64 KiB, or of
// fewer whole pages down to 16 KiB in shorter ranges), where an earlier chunk's
// match must win over a later one's: copies around every chunk border, in several
// chunks of a group, a run of pattern bytes across a border (a later chunk's
// replay looks back into the one before), sizes around the shortest range that
// takes a group, and several start alignments; every path, since all must agree.
TEST(Scanner, ChunkGroupsAgreeWithTheByteLoop) {
    PathGuard guard;
    Differential d(2027);
    constexpr std::size_t kChunk = std::size_t{64} << 10, kMinChunk = std::size_t{16} << 10;
    const std::vector<RandomSignature> real = {
        {kCamera.pattern, kCamera.mask}, {kWeather.pattern, kWeather.mask}, {kFallback.pattern, kFallback.mask}};
    const Bytes noiseLetters{0x48, 0x8B, 0x88, 0x40, 0x90};  // none of the three can occur in them
    struct Copy {
        std::size_t signature;
        std::size_t at;  // from the range's first 64-byte boundary
    };
    auto place = [&](std::size_t size, const std::vector<Copy>& copies) {
        Bytes memory = d.buffer(size, noiseLetters);
        for (const Copy& c : copies) std::copy(real[c.signature].pattern.begin(), real[c.signature].pattern.end(),
                                               memory.begin() + static_cast<std::ptrdiff_t>(c.at));
        return memory;
    };
    for (std::size_t alignment : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{63}}) {
        SCOPED_TRACE(testing::Message() << "start " << alignment << " bytes past a 64-byte boundary");
        const std::size_t first = (64 - alignment) % 64;  // where the range's first boundary is
        const std::size_t twoPairs = first + 4 * kChunk + 1024 + 300;  // four full chunks and some
        // One signature starting around each chunk border: ending before it, across
        // it, starting on it, just after it.
        for (std::size_t border = 1; border <= 4; ++border) {
            for (std::size_t k = 0; k < real.size(); ++k) {
                const std::size_t length = real[k].pattern.size();
                for (std::ptrdiff_t delta : {-static_cast<std::ptrdiff_t>(length) - 1, -static_cast<std::ptrdiff_t>(length),
                                             -static_cast<std::ptrdiff_t>(length / 2), std::ptrdiff_t{-1},
                                             std::ptrdiff_t{0}, std::ptrdiff_t{1}}) {
                    const std::size_t at = first + border * kChunk + static_cast<std::size_t>(delta);
                    const Bytes memory = place(twoPairs, {{k, at}});
                    d.checkPlaced(memory, real, alignment);
                }
            }
        }
        // Copies in two chunks of a group (the later one's earlier in its chunk, so
        // found first), one signature in each, and matches only in later chunks.
        const std::size_t a = first + 5000, b = first + kChunk + 100;
        const std::size_t a2 = a + 2 * kChunk, b2 = b + 2 * kChunk;
        const std::vector<std::vector<Copy>> layouts = {
            {{0, a}, {0, b}},         {{2, a}, {2, b}, {1, b + 50}}, {{0, b}, {2, a}},
            {{1, b}},                 {{0, b}, {1, b + 40}, {2, b + 80}},
            {{0, b2}, {1, a2}, {2, b}}, {{0, a2}, {0, b2}, {1, b2}},   {{2, first + kChunk - 4}, {2, first + 2 * kChunk - 2}},
        };
        for (const auto& copies : layouts) d.checkPlaced(place(twoPairs, copies), real, alignment);
        // A run of 88 across a border, then BD: the loop finds 88 88 88 BD only
        // when the run's length is 3 mod 4, so the second chunk's answer hangs on
        // where in the first the run began (one run longer than a chunk).
        for (std::size_t border = 1; border <= 2; ++border) {
            for (std::size_t run : {std::size_t{3}, std::size_t{6}, std::size_t{7}, std::size_t{67}, std::size_t{68}, std::size_t{1003}, std::size_t{1002}, kChunk + 7, kChunk + 8}) {
                for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
                    if (run <= after) continue;
                    const std::size_t end = first + border * kChunk + after;  // the BD
                    if (run >= end) continue;
                    Bytes memory = d.buffer(twoPairs, noiseLetters);
                    std::fill(memory.begin() + static_cast<std::ptrdiff_t>(end - run),
                              memory.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0x88});
                    memory[end - run - 1] = 0x90;
                    memory[end] = 0xBD;
                    d.checkPlaced(memory, real, alignment);
                    d.checkPlaced(memory, {real[2]}, alignment);
                }
            }
        }
        // Sizes around the shortest ranges that take a group of two or four of the
        // least chunks (beyond them, a step, or the prefetches, must fit): copies
        // in the first chunk, the second, around the group's end and at the very end.
        for (std::size_t least : {2 * kMinChunk, 4 * kMinChunk}) {
            for (std::size_t beyond : {63u, 64u, 65u, 1023u, 1024u, 1025u}) {
                const std::size_t size = first + least + beyond;
                for (std::size_t at : {first + 10, first + kMinChunk + 10, first + least - 3, first + least + 20,
                                       size - real[0].pattern.size()}) {
                    d.checkPlaced(place(size, {{0, at}}), real, alignment);
                    d.checkPlaced(place(size, {{0, at}, {2, at > 4000 ? at - 4000 : size - 4}}), real, alignment);
                }
            }
        }
    }
    // Random signatures in tiny alphabets over ranges from below the shortest group
    // to beyond a group of 64 KiB chunks, with copies cut from the buffer planted
    // again around page boundaries (every chunk border is one).
    for (int round = 0; round < 80; ++round) {
        const Bytes letters = d.alphabet();
        const std::size_t size = 2 * kMinChunk - 200 + d.below(static_cast<std::uint32_t>(5 * kChunk));
        Bytes memory = d.buffer(size, letters);
        std::vector<RandomSignature> sigs;
        for (int k = 0; k < 3; ++k) sigs.push_back(d.signature(memory, letters));
        for (const RandomSignature& s : sigs) {
            for (int copy = 0; copy < 3; ++copy) {
                const std::size_t border = 4096 * (1 + d.below(static_cast<std::uint32_t>(size / 4096)));
                const std::size_t at = border - 80 + d.below(160);
                if (at + s.pattern.size() <= size)
                    std::copy(s.pattern.begin(), s.pattern.end(), memory.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        d.checkPlaced(memory, sigs, d.below(64));
    }
    report("chunk groups", d);
    EXPECT_EQ(d.mismatches, 0u);
}

// The byte loop's own index before each position, up to its first completed match
// (after it the question has no answer).
std::vector<std::size_t> loopIndices(const Bytes& memory, const RandomSignature& s) {
    std::vector<std::size_t> indices{0};
    std::size_t i = 0;
    for (std::uint8_t byte : memory) {
        if (byte == s.pattern[i] || s.mask[i] == '?') {
            if (i + 1 == s.mask.size()) break;
            ++i;
        } else {
            i = 0;
        }
        indices.push_back(i);
    }
    return indices;
}

// Random signatures in tiny alphabets, and runs of pattern bytes long enough that
// the index can only be known from the range's start (88 88 88 ...: 1 2 3 0 1 2 3 ...
// counted from wherever the run began).
TEST(Scanner, MatchIndexAtIsTheLoopsIndex) {
    Differential d(314);
    std::size_t checked = 0, mismatches = 0;
    auto check = [&](const Bytes& memory, const RandomSignature& s) {
        const std::vector<std::size_t> want = loopIndices(memory, s);
        const ExactBuffer buffer(memory.data(), memory.size());
        for (std::size_t at = 0; at < want.size(); ++at) {
            const std::size_t got = matchIndexAt(buffer.range(), s.pattern.data(), s.mask.c_str(), buffer.begin + at);
            ++checked;
            if (got != want[at] && ++mismatches <= 5)
                ADD_FAILURE() << "mask " << s.mask << ", size " << memory.size() << ", at " << at << ": got " << got
                              << ", loop " << want[at];
        }
    };
    for (int round = 0; round < 400; ++round) {
        const Bytes letters = d.alphabet();
        const Bytes memory = d.buffer(d.below(600), letters);
        check(memory, d.signature(memory, letters));
    }
    for (const Real* r : {&kCamera, &kWeather, &kFallback}) {
        for (std::size_t run : {3u, 63u, 64u, 65u, 511u, 512u, 513u, 4097u, 9000u}) {
            Bytes memory(d.below(40), 0x90);
            memory.insert(memory.end(), run, r->pattern[0]);
            memory.insert(memory.end(), r->pattern.begin(), r->pattern.end() - 1);
            check(memory, {r->pattern, r->mask});
        }
    }
    // Wider than the index set: the loop itself answers.
    const Bytes letters{0x41, 0x42};
    for (int round = 0; round < 50; ++round) {
        const Bytes memory = d.buffer(300, letters);
        RandomSignature s{Bytes(70, 0x41), std::string(70, 'x')};
        s.pattern[69] = 0x42;
        check(memory, s);
    }
    std::printf("[ scanner  ] match index: %zu positions, %zu mismatches\n", checked, mismatches);
    EXPECT_EQ(mismatches, 0u);
}

// Groups built to land on each way the paths filter several signatures: anchors
// that share one distance and table entry, ones that can share only at another
// distance or with other bytes, and ones that cannot share at all (same first
// byte with different second bytes, a signature with a single fixed byte, first
// bytes alike in the bits the tables are indexed by). Then the pair key's
// limits (keys alike in bits 0-3 but not bit 4, a key with bit 7 set after a
// first byte with bit 7 clear and after one with it set, whose key is the second
// byte negated, a first byte 0), and pairs it lets through that are no anchor
// pair (second bytes off in bits 4 to 6 of the key, and zeros, which look up
// entry 0, among the letters).
TEST(Scanner, DifferentialGroupsSharedAndNot) {
    PathGuard guard;
    Differential d(555);
    struct Group {
        std::vector<RandomSignature> signatures;
        Bytes moreLetters;
    };
    const std::vector<Group> groups = {
        {{{{0x11, 0x22}, "xx"}, {{0x11, 0x33}, "xx"}}, {}},
        {{{{0x11, 0x22}, "xx"}, {{0x11, 0x22}, "xx"}, {{0x11, 0x22, 0x11}, "xxx"}}, {}},
        {{{{0x00, 0x5A, 0x00}, "?x?"}, {{0x5A, 0x6B}, "xx"}}, {}},
        {{{{0x1A, 0x20}, "xx"}, {{0x2A, 0x30}, "xx"}, {{0x3A, 0x40}, "xx"}}, {}},
        {{{{0x1A, 0x20, 0x05}, "xxx"}, {{0x2A, 0x30, 0x06}, "xxx"}}, {}},
        {{{{0x05, 0x77}, "xx"}, {{0x45, 0x88, 0x99}, "xxx"}, {{0xC5, 0x00, 0x77}, "x?x"}}, {}},
        {{{{0x61, 0x00, 0x62}, "x?x"}, {{0x63, 0x64, 0x65}, "xxx"}, {{0x66, 0x67, 0x68, 0x69}, "xxxx"}}, {}},
        {{{{0x88, 0x88, 0x88, 0xBD}, "xxxx"}, {{0x88, 0x88, 0xBD}, "xxx"}, {{0x88, 0xBD}, "xx"}}, {}},
        {{{{0x21, 0x31}, "xx"}, {{0x42, 0x41}, "xx"}}, {}},
        {{{{0x21, 0x31}, "xx"}, {{0x42, 0x41}, "xx"}, {{0x13, 0x51}, "xx"}}, {}},
        {{{{0x05, 0x85}, "xx"}, {{0x17, 0x29}, "xx"}}, {}},
        {{{{0x85, 0x11}, "xx"}, {{0x17, 0x29}, "xx"}}, {}},
        {{{{0x85, 0xEF}, "xx"}, {{0x17, 0x21}, "xx"}, {{0xA3, 0x5F}, "xx"}}, {}},
        {{{{0x00, 0x11}, "xx"}, {{0x22, 0x35}, "xx"}}, {}},
        {{{{0x85, 0xEF}, "xx"}, {{0x17, 0x22}, "xx"}}, {0x00}},
        {{{{0x8B, 0xCD}, "xx"}, {{0x7E, 0x05}, "xx"}, {{0x88, 0xB9}, "xx"}}, {0xFD, 0x8D, 0x35, 0x75, 0xA9, 0xC9, 0x00}},
    };
    for (const auto& [group, moreLetters] : groups) {
        Bytes letters{0x90};
        for (const auto& s : group) letters.insert(letters.end(), s.pattern.begin(), s.pattern.end());
        letters.insert(letters.end(), moreLetters.begin(), moreLetters.end());
        for (int round = 0; round < 400; ++round) {
            Bytes memory = d.buffer(d.below(4) == 0 ? 200 + d.below(3000) : d.below(300), letters);
            // Copies of the signatures, so that matches are common.
            for (int copy = 0; copy < 3 && memory.size() > 8; ++copy) {
                const auto& s = group[d.below(static_cast<std::uint32_t>(group.size()))];
                const std::size_t at = d.below(static_cast<std::uint32_t>(memory.size() - s.pattern.size() + 1));
                std::copy(s.pattern.begin(), s.pattern.end(), memory.begin() + static_cast<std::ptrdiff_t>(at));
            }
            d.check(memory, group);
        }
    }
    report("groups", d);
    EXPECT_EQ(d.mismatches, 0u);
}

// ---------------------------------------------------------------------------
// Over the image's readable runs (fake platform).

// findSignatures (and, when asked, findSignature one by one) over the fake platform's
// readable runs on every path, against the byte loop run by run: the first run with a
// match gives it. Answers the comparisons made.
std::size_t checkImagePass(const std::vector<Signature>& signatures, const std::vector<ByteRange>& runs, int round,
                           bool oneByOne) {
    std::size_t cases = 0;
    for (const ScanWay& way : availableScanWays()) {
        pinScanWay(way);
        const std::uint8_t* results[kMaxSignatures];
        findSignatures(signatures.data(), results, signatures.size());
        for (std::size_t k = 0; k < signatures.size(); ++k) {
            const std::uint8_t* expected = nullptr;
            for (const ByteRange& run : runs)
                if ((expected = oracle(run, signatures[k].pattern, signatures[k].mask))) break;
            EXPECT_EQ(results[k], expected) << way.name << " mask " << signatures[k].mask << " round " << round;
            ++cases;
            if (oneByOne) {
                EXPECT_EQ(findSignature(signatures[k].pattern, signatures[k].mask), expected) << way.name;
                ++cases;
            }
        }
    }
    return cases;
}

TEST(Scanner, ImageRunsSplitMatchesAtGaps) {
    PathGuard guard;
    Differential d(99);
    std::size_t cases = 0;
    for (int round = 0; round < 1000; ++round) {
        const Bytes letters = d.alphabet();
        const Bytes memory = d.buffer(1 + d.below(400), letters);
        std::vector<RandomSignature> sigs;
        for (int k = 0; k < 3; ++k) sigs.push_back(d.signature(memory, letters));
        std::vector<Signature> signatures;
        for (const auto& s : sigs) signatures.push_back({s.pattern.data(), s.mask.c_str()});

        // Readable regions, some adjacent (they merge), some with gaps between.
        resetFakePlatform();
        const std::uint8_t* base = memory.data();
        fakePlatform.image = {base, base + memory.size()};
        // (At least one region: an empty list would mean all memory is readable.)
        std::vector<ByteRange> runs;  // the merged runs the scan must see
        for (std::size_t at = d.below(std::min<std::uint32_t>(3, static_cast<std::uint32_t>(memory.size())));
             at < memory.size();) {
            const std::size_t end = std::min(memory.size(), at + 1 + d.below(120));
            fakePlatform.readable.push_back({base + at, base + end});
            if (!runs.empty() && runs.back().end == base + at)
                runs.back().end = base + end;
            else
                runs.push_back({base + at, base + end});
            at = end + (d.below(2) ? 0 : d.below(5));
        }
        cases += checkImagePass(signatures, runs, round, true);
    }
    std::printf("[ scanner  ] image runs: %zu cases\n", cases);
    totalCases += cases;
}

TEST(Scanner, ImageMatchAcrossAdjacentRegionsButNotAcrossAGap) {
    Bytes memory(64, 0x90);
    std::copy(kFallback.pattern.begin(), kFallback.pattern.end(), memory.begin() + 10);
    std::copy(kFallback.pattern.begin(), kFallback.pattern.end(), memory.begin() + 40);
    const std::uint8_t* base = memory.data();
    resetFakePlatform();
    fakePlatform.image = {base, base + 64};

    fakePlatform.readable = {{base, base + 12}, {base + 12, base + 64}};
    EXPECT_EQ(findSignature(kFallback.pattern.data(), "xxxx"), base + 10);

    fakePlatform.readable = {{base, base + 12}, {base + 13, base + 64}};
    EXPECT_EQ(findSignature(kFallback.pattern.data(), "xxxx"), base + 40);

    // The image bounds clip the regions, and are asked for on every call.
    fakePlatform.readable = {{base, base + 64}};
    fakePlatform.image = {base + 11, base + 64};
    const std::size_t queries = fakePlatform.imageQueries;
    EXPECT_EQ(findSignature(kFallback.pattern.data(), "xxxx"), base + 40);
    EXPECT_EQ(fakePlatform.imageQueries, queries + 1);

    fakePlatform.image = {};
    EXPECT_EQ(findSignature(kFallback.pattern.data(), "xxxx"), nullptr);
}

TEST(Scanner, FindSignaturesServesEachLookupFromItsOwnFirstRun) {
    Bytes memory(300, 0x90);
    plant(memory, kWeather, 20);
    plant(memory, kCamera, 150);
    plant(memory, kWeather, 200);
    plant(memory, kFallback, 260);
    const std::uint8_t* base = memory.data();
    resetFakePlatform();
    fakePlatform.image = {base, base + 300};
    fakePlatform.readable = {{base, base + 100}, {base + 120, base + 300}};
    for (ScanPath path : availablePaths()) {
        PathGuard guard;
        setScanPath(path);
        const std::uint8_t* results[3];
        findSignatures(kRealSignatures, results, 3);
        EXPECT_EQ(results[0], base + 150);
        EXPECT_EQ(results[1], base + 20);
        EXPECT_EQ(results[2], base + 260);
    }
}

// A game that overstates or understates its image's size (header and loader record
// alike): the pass ends with the image's own allocation, and what it finds inside is
// what it finds with the true size. A copy of a block in the allocation after the
// image is not found; were it all one allocation, it would be.
TEST(Scanner, ThePassEndsWithTheImagesAllocation) {
    Bytes memory(8192, 0x90);
    plant(memory, kFallback, 1000);
    plant(memory, kCamera, 3000);
    plant(memory, kFallback, 3500);
    plant(memory, kWeather, 5000);  // past the image, in the next allocation
    const std::uint8_t* base = memory.data();
    struct Case {
        const char* name;
        std::size_t statedSize;
        std::vector<ByteRange> allocations;
        const std::uint8_t* weather;
    };
    const Case cases[] = {
        {"true size", 4096, {{base, base + 4096}, {base + 4096, base + 8192}}, nullptr},
        {"overstated, adjacent allocation", 8192, {{base, base + 4096}, {base + 4096, base + 8192}}, nullptr},
        {"overstated, free gap, then an allocation", 8192, {{base, base + 4096}, {base + 4200, base + 8192}}, nullptr},
        {"overstated, all one allocation", 8192, {}, base + 5000},
        {"understated to 16 bytes", 16, {{base, base + 4096}, {base + 4096, base + 8192}}, nullptr},
        {"understated to 16 bytes, all one allocation", 16, {{base, base + 8192}}, base + 5000},
    };
    for (const Case& c : cases) {
        for (ScanPath path : availablePaths()) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << scanPathName(path));
            PathGuard guard;
            setScanPath(path);
            resetFakePlatform();
            fakePlatform.image = {base, base + c.statedSize};
            fakePlatform.allocations = c.allocations;
            fakePlatform.readable = {{base, base + 2000}, {base + 2048, base + 8192}};
            // Never read when the pass ends with the image (the sanitizer would abort).
            const ByteRange after{base + 4096, base + 8192};
            if (!c.weather) poisonBytes(after);
            const std::uint8_t* results[3];
            findSignatures(kRealSignatures, results, 3);
            unpoisonBytes(after);
            EXPECT_EQ(results[0], base + 3000);
            EXPECT_EQ(results[1], c.weather);
            EXPECT_EQ(results[2], base + 1000);
        }
    }
}

// Every read of a pass stays inside the run it was given, vector loads included:
// the bytes between runs are poisoned for AddressSanitizer (native build), so a
// load that strays into one aborts the test.
TEST(Scanner, NoReadOutsideTheReadableRuns) {
    PathGuard guard;
    Differential d(31337);
    std::size_t cases = 0;
    for (int round = 0; round < 300; ++round) {
        const Bytes letters = d.alphabet();
        Bytes memory = d.buffer(64 + d.below(3000), letters);
        std::vector<RandomSignature> sigs;
        for (int k = 0; k < 3; ++k) sigs.push_back(d.signature(memory, letters));
        std::vector<Signature> signatures;
        for (const auto& s : sigs) signatures.push_back({s.pattern.data(), s.mask.c_str()});

        const ExactBuffer buffer(memory.data(), memory.size());
        const std::uint8_t* base = buffer.begin;  // 16-aligned
        resetFakePlatform();
        fakePlatform.image = buffer.range();
        // Runs begin 8-aligned (the sanitizer poisons whole 8-byte granules from the
        // front); gaps are at least 8 bytes.
        std::vector<ByteRange> runs;
        for (std::size_t at = 0; at + 8 < memory.size();) {
            const std::size_t end = std::min(memory.size(), at + 1 + d.below(400));
            runs.push_back({base + at, base + end});
            at = (end + 8 + d.below(24) + 7) & ~std::size_t{7};
        }
        fakePlatform.readable = runs;
        for (std::size_t k = 0; k + 1 < runs.size(); ++k) poisonBytes({runs[k].end, runs[k + 1].begin});
        poisonBytes({runs.back().end, base + memory.size()});
        cases += checkImagePass(signatures, runs, round, false);
        unpoisonBytes(buffer.range());
    }
    std::printf("[ scanner  ] poisoned gaps: %zu cases\n", cases);
    totalCases += cases;
}

// A run that faults while it is scanned ends the pass with nothing found, also
// what earlier runs had found, and says so; the next pass finds everything again.
TEST(Scanner, AFaultedRunEndsThePassWithNothingFound) {
    PathGuard guard;
    Bytes memory(4096, 0x90);
    std::copy(kFallback.pattern.begin(), kFallback.pattern.end(), memory.begin() + 100);
    std::copy(kWeather.pattern.begin(), kWeather.pattern.end(), memory.begin() + 3000);
    const std::uint8_t* base = memory.data();
    const Signature signatures[] = {{kFallback.pattern.data(), kFallback.mask.c_str()},
                                    {kWeather.pattern.data(), kWeather.mask.c_str()}};
    for (ScanPath path : availablePaths()) {
        SCOPED_TRACE(scanPathName(path));
        setScanPath(path);
        resetFakePlatform();
        fakePlatform.image = {base, base + memory.size()};
        fakePlatform.readable = {{base, base + 2000}, {base + 2048, base + 4096}};
        fakePlatform.faulting = {{base + 3500, base + 3501}};
        const std::uint8_t* results[2] = {base, base};
        EXPECT_FALSE(findSignatures(signatures, results, 2));
        EXPECT_EQ(results[0], nullptr);
        EXPECT_EQ(results[1], nullptr);
        EXPECT_EQ(fakePlatform.guardedReads, 2u);  // one per run, the faulted one last
        fakePlatform.faulting.clear();
        EXPECT_TRUE(findSignatures(signatures, results, 2));
        EXPECT_EQ(results[0], base + 100);
        EXPECT_EQ(results[1], base + 3000);
    }
}

TEST(Scanner, ScanPaths) {
    PathGuard guard;
    EXPECT_TRUE(scanPathAvailable(ScanPath::sse2));
    ASSERT_TRUE(setScanPath(ScanPath::sse2));
    EXPECT_EQ(activeScanPath(), ScanPath::sse2);
    EXPECT_EQ(pinnedScanPath(), ScanPath::sse2);
    for (ScanPath path : {ScanPath::ssse3, ScanPath::avx2, ScanPath::avx512}) {
        const ScanPath before = activeScanPath();
        if (scanPathAvailable(path)) {
            ASSERT_TRUE(setScanPath(path));
            EXPECT_EQ(activeScanPath(), path);
        } else {
            // Refused: the path pinned before stays.
            EXPECT_FALSE(setScanPath(path));
            EXPECT_EQ(activeScanPath(), before);
        }
    }
    // Automatic takes the widest path there is.
    setScanPath(ScanPath::automatic);
    const ScanPath widest = availablePaths().back();
    EXPECT_EQ(activeScanPath(), widest);

    // A cap hides the paths above it, from automatic and from pinning alike; a
    // pinned path above a new cap gives way.
    ASSERT_TRUE(setScanPath(widest));
    const ScanPath cap = capScanPath(ScanPath::sse2);
    EXPECT_EQ(activeScanPath(), ScanPath::sse2);
    EXPECT_EQ(availablePaths(), std::vector<ScanPath>{ScanPath::sse2});
    EXPECT_FALSE(setScanPath(ScanPath::avx2));
    capScanPath(cap);
    EXPECT_EQ(activeScanPath(), widest);

    // The AVX2 walk: automatic is always one of the two; a pinned one stands until
    // automatic is pinned again.
    setAvx2Walk(Avx2Walk::automatic);
    const Avx2Walk chosen = activeAvx2Walk();
    EXPECT_NE(chosen, Avx2Walk::automatic);
    for (Avx2Walk walk : {Avx2Walk::oneStream, Avx2Walk::chunkGroups}) {
        setAvx2Walk(walk);
        EXPECT_EQ(activeAvx2Walk(), walk);
        EXPECT_EQ(pinnedAvx2Walk(), walk);
    }
    setAvx2Walk(Avx2Walk::automatic);
    EXPECT_EQ(activeAvx2Walk(), chosen);
}

// The cap the test programs take from LUMENWICK_SCAN_CAP (tests/support/scan_cap.cpp)
// is in force: nothing above it, and automatic takes the widest path below it.
TEST(Scanner, TheEnvironmentsCapIsInForce) {
    const char* variable = std::getenv("LUMENWICK_SCAN_CAP");
    const std::string cap = variable ? variable : "";
    std::printf("[ scanner  ] cap %s; paths:", cap.empty() ? "none" : cap.c_str());
    for (ScanPath path : availablePaths()) std::printf(" %s", scanPathName(path));
    std::printf("; automatic: %s; AVX2 walk: %s\n", scanPathName(activeScanPath()),
                avx2WalkName(activeAvx2Walk()));
    if (cap == "sse2") {
        EXPECT_EQ(availablePaths(), std::vector<ScanPath>{ScanPath::sse2});
    }
    if (cap == "ssse3") {
        EXPECT_FALSE(scanPathAvailable(ScanPath::avx2));
        EXPECT_FALSE(scanPathAvailable(ScanPath::avx512));
    }
    if (cap == "avx2") {
        EXPECT_FALSE(scanPathAvailable(ScanPath::avx512));
    }
    EXPECT_EQ(pinnedScanPath(), ScanPath::automatic);
    EXPECT_EQ(activeScanPath(), availablePaths().back());
}

}  // namespace
