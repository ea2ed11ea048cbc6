// The anchor filter on SSE2, which every x86-64 CPU has.
#include "game/scanner_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include "game/scanner_simd.h"

namespace {

struct Sse2 {
    using Vec = __m128i;
    static constexpr std::size_t width = 16;
    static Vec zero() { return _mm_setzero_si128(); }
    static Vec splat(std::uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static Vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Vec equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    static Vec andBits(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static bool none(Vec a) { return _mm_movemask_epi8(a) == 0; }
    static std::uint32_t bitmask(Vec a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
};

}  // namespace

void filterLoopSse2(const std::uint8_t* base, std::size_t size, const CompiledSignature* signatures,
                    const std::uint8_t** results, std::size_t count) {
    filterLoop<Sse2>(base, size, signatures, results, count);
}
#endif
