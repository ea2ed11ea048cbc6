#pragma once
// SSE2's vector operations (see scanner_simd.h), for the SSE2 filter and for the
// SSSE3 one, which adds its byte shuffle's lookups to them. Internal linkage, as in
// scanner_simd.h: each file that includes this gets its own copy, built for its
// own instruction set.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "game/scanner.h"

namespace {

struct Sse2 {
    using Vec = __m128i;
    using Hits = __m128i;
    static constexpr std::size_t width = 16;
    static constexpr std::size_t stepsPerBlock = 1;
    static constexpr bool hasPairKey = false;
    static constexpr bool hasTable = false;
    static constexpr std::size_t tableFrom = kMaxSignatures + 1;
    static constexpr std::size_t prefetchDistance = 8192;
    static constexpr int prefetchLocality = 3;
    static constexpr std::size_t streams = 1;
    static Vec splat(std::uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static Vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Hits noHits() { return _mm_setzero_si128(); }
    static Hits equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
    static Hits both(Hits a, Hits b) { return _mm_and_si128(a, b); }
    static Hits either(Hits a, Hits b) { return _mm_or_si128(a, b); }
    static bool none(Hits a) { return _mm_movemask_epi8(a) == 0; }
    static std::uint64_t bits(Hits a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
};

}  // namespace
