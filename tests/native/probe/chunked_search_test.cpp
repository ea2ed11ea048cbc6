// The probe's search over copies in chunks against the add-on's pass: one scan per
// readable run, first run with a match wins, per signature.
#include "search/chunked_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_loop.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TestSignature {
    Bytes pattern;
    std::string mask;
};

const TestSignature kReal[] = {
    {{0x48, 0x8B, 0x15, 0, 0, 0, 0, 0x48, 0x8D, 0x2D, 0, 0, 0, 0, 0x48, 0x8B, 0xCD}, "xxx????xxx????xxx"},
    {{0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F}, "xxxxxxx"},
    {{0x88, 0x88, 0x88, 0xBD}, "xxxx"},
};

// The add-on's answer: each readable run scanned alone, in order.
std::vector<std::ptrdiff_t> passOverRuns(const Bytes& memory, const std::vector<std::size_t>& runEnds,
                                         const std::vector<TestSignature>& signatures) {
    std::vector<std::ptrdiff_t> found;
    for (const TestSignature& s : signatures) {
        std::ptrdiff_t at = -1;
        std::size_t begin = 0;
        for (std::size_t end : runEnds) {
            const ByteRange run{memory.data() + begin, memory.data() + end};
            if (const std::uint8_t* m = byteLoopScan(run, s.pattern.data(), s.mask.c_str())) {
                at = m - memory.data();
                break;
            }
            begin = end;
        }
        found.push_back(at);
    }
    return found;
}

// The probe's answer: each run copied chunk by chunk, every chunk in a heap block of
// exactly its bytes and the room before them (a read outside shows under ASan).
std::vector<std::ptrdiff_t> chunkedSearch(const Bytes& memory, const std::vector<std::size_t>& runEnds,
                                          const std::vector<TestSignature>& signatures, std::mt19937& rng,
                                          std::size_t chunk) {
    std::vector<Signature> sigs;
    for (const TestSignature& s : signatures) sigs.push_back({s.pattern.data(), s.mask.c_str()});
    ChunkedSearch search;
    startChunkedSearch(search, sigs.data(), sigs.size());
    const std::uint64_t base = 0x140000000;  // as a game's addresses look
    std::size_t begin = 0;
    bool done = false;
    for (std::size_t end : runEnds) {
        for (std::size_t at = begin; at < end && !done;) {
            // chunk 0: sizes drawn at random per chunk
            std::size_t size = chunk ? chunk : 1 + std::uniform_int_distribution<std::size_t>(0, 40)(rng);
            if (size > end - at) size = end - at;
            std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[kChunkRoom + size]);
            std::memcpy(copy.get() + kChunkRoom, memory.data() + at, size);
            done = searchChunk(search, base + at, copy.get() + kChunkRoom, size, at == begin);
            at += size;
        }
        begin = end;
    }
    std::vector<std::ptrdiff_t> found;
    for (std::size_t k = 0; k < signatures.size(); ++k)
        found.push_back(search.found[k] ? static_cast<std::ptrdiff_t>(search.match[k] - base) : -1);
    return found;
}

// Memory made of the signatures' own bytes: long runs of their first bytes, copies cut
// short, and whole copies, so that chunk boundaries fall inside partial matches.
Bytes memoryOf(const std::vector<TestSignature>& signatures, std::size_t size, std::mt19937& rng) {
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    Bytes memory;
    while (memory.size() < size) {
        const TestSignature& s = signatures[below(signatures.size())];
        switch (below(4)) {
        case 0: memory.push_back(static_cast<std::uint8_t>(below(256))); break;
        case 1: memory.insert(memory.end(), below(120), s.pattern[0]); break;
        default: {
            const std::size_t take = below(3) ? 1 + below(s.pattern.size()) : s.pattern.size();
            for (std::size_t i = 0; i < take; ++i)
                memory.push_back(s.mask[i] == '?' ? static_cast<std::uint8_t>(below(256)) : s.pattern[i]);
        }
        }
    }
    memory.resize(size);
    return memory;
}

TEST(ChunkedSearch, FindsWhatOneScanPerRunFinds) {
    std::mt19937 rng(1505);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // Random signatures of a tiny alphabet, leading wildcards among them, beside the real ones.
    auto randomSignature = [&] {
        TestSignature s;
        const std::size_t length = 1 + below(kLongestPattern);
        for (std::size_t i = 0; i < length; ++i) {
            s.pattern.push_back(static_cast<std::uint8_t>(0x41 + below(2)));
            s.mask.push_back(below(5) == 0 || (i == 0 && below(4) == 0) ? '?' : 'x');
        }
        return s;
    };
    std::size_t cases = 0, mismatches = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<TestSignature> signatures;
        if (round % 2 == 0) {
            signatures.assign(std::begin(kReal), std::end(kReal));
        } else {
            for (std::size_t k = 0; k < 1 + below(kMaxSignatures); ++k) signatures.push_back(randomSignature());
        }
        const Bytes memory = memoryOf(signatures, 1 + below(1500), rng);
        std::vector<std::size_t> runEnds;
        for (std::size_t end = 0; end < memory.size();) {
            end += 1 + below(below(2) ? 40 : 900);
            runEnds.push_back(end < memory.size() ? end : memory.size());
            end = runEnds.back();
        }
        const auto want = passOverRuns(memory, runEnds, signatures);
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                  std::size_t{7}, kChunkRoom, kChunkRoom + 1, std::size_t{31}, std::size_t{64},
                                  std::size_t{100}, std::size_t{4096}}) {
            ++cases;
            const auto got = chunkedSearch(memory, runEnds, signatures, rng, chunk);
            if (got != want && ++mismatches <= 5) {
                std::string text;
                for (std::size_t k = 0; k < got.size(); ++k)
                    text += " " + signatures[k].mask + ": " + std::to_string(got[k]) + " not " + std::to_string(want[k]);
                ADD_FAILURE() << "chunks of " << chunk << ", " << memory.size() << " bytes in " << runEnds.size()
                              << " runs:" << text;
            }
        }
    }
    std::printf("[ probe    ] chunked search: %zu cases, %zu mismatches\n", cases, mismatches);
    EXPECT_EQ(mismatches, 0u);
}

// The cases a fresh scan of each chunk would get wrong: an index carried over the
// boundary, a failing byte right after it, and a run of the first byte longer than
// any overlap.
TEST(ChunkedSearch, BoundaryCases) {
    std::mt19937 rng(1);
    const std::vector<TestSignature> fallback{kReal[2]};
    auto run = [](std::size_t n) {
        Bytes m(n, 0x88);
        m.push_back(0xBD);
        return m;
    };
    struct Case {
        const char* what;
        Bytes memory;
        std::size_t chunk;
        std::ptrdiff_t want;
    };
    const Case cases[] = {
        {"match across the boundary", {0x90, 0x88, 0x88, 0x88, 0xBD}, 3, 1},
        // 88 88 88 | 88 BD: the loop fails on the fourth 88 and does not retry it.
        {"failed byte not retried", {0x88, 0x88, 0x88, 0x88, 0xBD}, 3, -1},
        // The index cycles 1 2 3 0 along a run of 88s, from the run's start: 5003 of
        // them and then BD complete a match, 5004 do not.
        {"run of 5003", run(5003), 64, 5000},
        {"run of 5004", run(5004), 64, -1},
    };
    for (const Case& c : cases) {
        const std::vector<std::size_t> one{c.memory.size()};
        EXPECT_EQ(passOverRuns(c.memory, one, fallback)[0], c.want) << c.what;
        for (std::size_t chunk : {c.chunk, std::size_t{1}, kChunkRoom, std::size_t{4096}})
            EXPECT_EQ(chunkedSearch(c.memory, one, fallback, rng, chunk)[0], c.want) << c.what << ", chunks of " << chunk;
    }
}

// The chunk room holds the longest signature the probe takes (a given camera one is the
// longest) but one byte; a longer mask is left out rather than read before a chunk's
// buffer (ASan would see it), and the search never says every signature was found.
TEST(ChunkedSearch, RoomForEveryBlockSignature) {
    static_assert(kChunkRoom + 1 == kLongestProbeSignature && kLongestProbeSignature >= sizeof kCameraPattern &&
                  sizeof kCameraPattern >= sizeof kWeatherPattern && sizeof kCameraPattern >= sizeof kFallbackPattern);
    const TestSignature tooLong{Bytes(kChunkRoom + 2, 0x5A), std::string(kChunkRoom + 2, 'x')};
    const TestSignature fits{{0x5A, 0x5A}, "xx"};
    const Bytes memory(4 * kChunkRoom, 0x5A);
    std::mt19937 rng(7);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, kChunkRoom + 3}) {
        EXPECT_EQ(chunkedSearch(memory, {memory.size()}, {tooLong, fits}, rng, chunk),
                  (std::vector<std::ptrdiff_t>{-1, 0}))
            << "chunks of " << chunk;
    }
}

}  // namespace
