// The anchor filters on AVX-512 (F, BW and VBMI). This file alone is compiled
// for those and only runs when the CPU and OS support them; it calls nothing
// with external linkage that could have been emitted here for other callers.
#include "game/scanner_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "game/scanner_simd.h"

namespace {

struct Avx512 {
    using Vec = __m512i;
    using Hits = __mmask64;
    static constexpr std::size_t width = 64;
    static constexpr std::size_t stepsPerBlock = 2;
    static constexpr bool hasPairKey = false;
    static constexpr bool hasTable = true;
    // One signature: two compares into masks beat the table's two permutes and two
    // compares (in cache on Zen 5 1.3 times as fast, from memory no slower). From
    // two on the table wins: its work does not grow with the count, and the byte
    // permute needs no index masking.
    static constexpr std::size_t tableFrom = 2;
    // Measured on Zen 5: two or four streams, or a near non-temporal prefetch, did
    // no better than one stream prefetched 8 KiB ahead.
    static constexpr std::size_t prefetchDistance = 8192;
    static constexpr int prefetchLocality = 3;
    static constexpr std::size_t streams = 1;
    static constexpr std::size_t indexMask = 0x3F;  // the permute looks up 64 entries by the low six bits
    static Vec splat(std::uint8_t value) { return _mm512_set1_epi8(static_cast<char>(value)); }
    static Vec load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static Hits noHits() { return 0; }
    static Hits equal(Vec a, Vec b) { return _mm512_cmpeq_epi8_mask(a, b); }
    static Hits both(Hits a, Hits b) { return a & b; }
    static Hits either(Hits a, Hits b) { return a | b; }
    static bool none(Hits a) { return a == 0; }
    static std::uint64_t bits(Hits a) { return a; }

    struct Table {
        Vec first, second;
    };
    static Table table(const std::uint8_t* first, const std::uint8_t* second) {
        return {_mm512_loadu_si512(first), _mm512_loadu_si512(second)};
    }
    static Hits lookup(const Table& table, Vec x, Vec y) {
        const Hits firstHolds = _mm512_cmpeq_epi8_mask(_mm512_maskz_permutexvar_epi8(~Hits{0}, x, table.first), x);
        return _mm512_mask_cmpeq_epi8_mask(firstHolds, _mm512_maskz_permutexvar_epi8(~Hits{0}, x, table.second), y);
    }
};

}  // namespace

void filterLoopAvx512(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                      const std::uint8_t** results) {
    filterLoop<Avx512>(base, size, group, results);
}
#endif
