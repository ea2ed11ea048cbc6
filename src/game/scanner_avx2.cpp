// The anchor filter on AVX2. This file alone is compiled with -mavx2 and only
// runs when the CPU and OS support it; it calls nothing with external linkage
// that could have been emitted here for the baseline callers.
#include "game/scanner_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "game/scanner_simd.h"

namespace {

struct Avx2 {
    using Vec = __m256i;
    static constexpr std::size_t width = 32;
    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec splat(std::uint8_t value) { return _mm256_set1_epi8(static_cast<char>(value)); }
    static Vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Vec equal(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
    static Vec andBits(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    static bool none(Vec a) { return _mm256_testz_si256(a, a) != 0; }
    static std::uint32_t bitmask(Vec a) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)); }
};

}  // namespace

void filterLoopAvx2(const std::uint8_t* base, std::size_t size, const CompiledSignature* signatures,
                    const std::uint8_t** results, std::size_t count) {
    filterLoop<Avx2>(base, size, signatures, results, count);
}
#endif
