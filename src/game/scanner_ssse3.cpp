// The anchor filters on SSSE3: AVX2's table and pair-key filters at half the
// width. Nearly every x86-64 CPU without AVX2 has it (Core 2 to Ivy Bridge, the
// Atoms and Pentiums, Bulldozer to Piledriver, Jaguar), and its byte shuffle lets
// one lookup serve all three signatures where SSE2 compares for each. This file
// alone is compiled with -mssse3 and only runs when the CPU supports it; it calls
// nothing with external linkage that could have been emitted here for the
// baseline callers.
#include "game/scanner_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <tmmintrin.h>

#include "game/scanner_simd.h"
#include "game/scanner_sse2.h"

namespace {

// SSE2's operations, and the lookups on top of them.
struct Ssse3 : Sse2 {
    static constexpr bool hasTable = true;
    static constexpr bool hasPairKey = true;
    // As on AVX2: plain comparisons for one signature, a lookup from two on.
    static constexpr std::size_t tableFrom = 2;
    static constexpr std::size_t indexMask = 0x0F;  // the shuffle looks up 16 entries

    struct Table {
        Vec first, second;
    };
    static Table table(const std::uint8_t* first, const std::uint8_t* second) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(second))};
    }
    static Hits lookup(const Table& table, Vec x, Vec y) {
        // x in a register: GCC would load it again for each use.
        asm("" : "+x"(x));
        const Vec index = _mm_and_si128(x, _mm_set1_epi8(0x0F));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_shuffle_epi8(table.first, index), x),
                             _mm_cmpeq_epi8(_mm_shuffle_epi8(table.second, index), y));
    }

    // As on AVX2 (see there and PairKeyFilter); x in a register, as in lookup.
    using PairTable = Vec;
    static PairTable pairTable(const std::uint8_t* entries) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
    }
    static Hits pairLookup(const PairTable& table, Vec x, Vec y) {
        asm("" : "+x"(x));
        return _mm_cmpeq_epi8(_mm_shuffle_epi8(table, _mm_sign_epi8(y, x)), x);
    }
};

}  // namespace

void filterLoopSsse3(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                     const std::uint8_t** results) {
    filterLoop<Ssse3>(base, size, group, results);
}
#endif
