#pragma once
// One core's plain reads of a buffer, the floor a search is held against: the buffer
// cut into `streams` equal parts read at once (more loads in flight than one stream
// keeps), each with or without a non-temporal prefetch 1 KiB ahead (the distance that
// helps the AVX2 scan). What is left over after the parts is read byte by byte. For the
// benchmarks and the Wine measurement, natively and under mingw-w64 alike.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

template <std::size_t streams, bool prefetch = false>
__attribute__((target("avx2"))) std::uint64_t readStreamsAvx2(const std::uint8_t* p, std::size_t size) {
    const std::size_t part = size / streams & ~std::size_t{63};
    __m256i a[streams], b[streams];
    for (std::size_t k = 0; k < streams; ++k) a[k] = b[k] = _mm256_setzero_si256();
    for (std::size_t i = 0; i < part; i += 64) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < streams; ++k) {
            const std::uint8_t* q = p + k * part + i;
            if constexpr (prefetch)
                if (i + 1024 < part) __builtin_prefetch(q + 1024, 0, 0);
            a[k] = _mm256_or_si256(a[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
            b[k] = _mm256_or_si256(b[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32)));
        }
    }
    __m256i all = _mm256_setzero_si256();
    for (std::size_t k = 0; k < streams; ++k) all = _mm256_or_si256(all, _mm256_or_si256(a[k], b[k]));
    std::uint64_t tail = 0;
    for (std::size_t i = streams * part; i < size; ++i) tail |= p[i];
    return static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                      _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3)) |
           tail;
}

template <std::size_t streams, bool prefetch = false>
std::uint64_t readStreamsSse2(const std::uint8_t* p, std::size_t size) {
    const std::size_t part = size / streams & ~std::size_t{63};
    __m128i a[streams], b[streams];
    for (std::size_t k = 0; k < streams; ++k) a[k] = b[k] = _mm_setzero_si128();
    for (std::size_t i = 0; i < part; i += 64) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < streams; ++k) {
            const std::uint8_t* q = p + k * part + i;
            if constexpr (prefetch)
                if (i + 1024 < part) __builtin_prefetch(q + 1024, 0, 0);
            a[k] = _mm_or_si128(a[k], _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16))));
            b[k] = _mm_or_si128(b[k], _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)),
                                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48))));
        }
    }
    __m128i all = _mm_setzero_si128();
    for (std::size_t k = 0; k < streams; ++k) all = _mm_or_si128(all, _mm_or_si128(a[k], b[k]));
    std::uint64_t tail = 0;
    for (std::size_t i = streams * part; i < size; ++i) tail |= p[i];
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(all) | _mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all))) | tail;
}
