// The anchor filters on AVX2. This file alone is compiled with -mavx2 and only
// runs when the CPU and OS support it; it calls nothing with external linkage
// that could have been emitted here for the baseline callers.
#include "game/scanner_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "game/scanner_simd.h"

namespace {

struct Avx2 {
    using Vec = __m256i;
    using Hits = __m256i;
    static constexpr std::size_t width = 32;
    static constexpr std::size_t stepsPerBlock = 2;
    static constexpr bool hasTable = true;
    static constexpr bool hasPairKey = true;
    // One signature: two compares and an and beat the table's and, two shuffles,
    // two compares and an and, and the pair key's load, sign, shuffle and compare.
    static constexpr std::size_t tableFrom = 2;
    // One stream of loads, prefetched 8 KiB ahead into every level: the best walk
    // of those measured capped at AVX2 on Zen 5 (see Avx2ChunkGroups).
    static constexpr std::size_t prefetchDistance = 8192;
    static constexpr int prefetchLocality = 3;
    static constexpr std::size_t streams = 1;
    static constexpr std::size_t indexMask = 0x0F;  // the shuffle looks up 16 entries per 128-bit lane
    static Vec splat(std::uint8_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    static Vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Hits noHits() { return _mm256_setzero_si256(); }
    static Hits equal(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
    static Hits both(Hits a, Hits b) { return _mm256_and_si256(a, b); }
    static Hits either(Hits a, Hits b) { return _mm256_or_si256(a, b); }
    static bool none(Hits a) { return _mm256_testz_si256(a, a) != 0; }
    static std::uint64_t bits(Hits a) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)); }

    struct Table {
        Vec first, second;
    };
    static Table table(const std::uint8_t* first, const std::uint8_t* second) {
        return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second)))};
    }
    static Hits lookup(const Table& table, Vec x, Vec y) {
        // x in a register: GCC would fold its load into both uses and load it twice.
        asm("" : "+x"(x));
        const Vec index = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
        return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table.first, index), x),
                                _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table.second, index), y));
    }

    // The sign makes each lane's key byte (0 where x is 0); the shuffle gives 0
    // for a key byte with bit 7 set, which only an x of 0 could equal, and an x
    // of 0 looks up entry 0, never 0 itself (see PairKeyFilter).
    using PairTable = Vec;
    static PairTable pairTable(const std::uint8_t* entries) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
    }
    static Hits pairLookup(const PairTable& table, Vec x, Vec y) {
        // x in a register, as in lookup.
        asm("" : "+x"(x));
        return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, _mm256_sign_epi8(y, x)), x);
    }
};

// The walk for Zen 3, where the scan above holds too few loads in flight for
// memory and loses most at 4 KiB page crossings: four streams of loads (as many as
// one core's fastest plain read; eight draw no more) and a non-temporal prefetch a
// little ahead (2 KiB and more behaves like none) recover both, about 1.45 times
// as fast from memory. On Zen 5 each of the two alone slows the scan (the near
// prefetch in one stream to about 0.7 of the far one, four streams without
// prefetch to about 0.75), and this walk runs at about 0.83 of one stream.
struct Avx2ChunkGroups : Avx2 {
    static constexpr std::size_t prefetchDistance = 1024;
    static constexpr int prefetchLocality = 0;
    static constexpr std::size_t streams = 4;
};

}  // namespace

void filterLoopAvx2ChunkGroups(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                               const std::uint8_t** results) {
    filterLoop<Avx2ChunkGroups>(base, size, group, results);
}

void filterLoopAvx2(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                    const std::uint8_t** results) {
    filterLoop<Avx2>(base, size, group, results);
}
#endif
