// Scanner throughput over 128 MiB of real x86-64 Windows code: the PE DLLs of
// Debian's libwine, concatenated (repeated if they fall short), with the three
// game signatures planted near the end and no earlier match.
//
//   scanner_bench [--runs N]
//
// Prints GB/s (10^9 bytes per second over the bytes each scan walks) for a plain
// read of the buffer, the byte loop, each signature alone, all three in one
// pass, and the same on the SSE2 path. Each figure is the best of N runs
// (default 9), with the median beside it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <immintrin.h>

#include "game/scanner.h"

namespace {

constexpr std::size_t kImageSize = std::size_t{128} << 20;

struct Planted {
    const char* name;
    std::vector<std::uint8_t> pattern;
    const char* mask;
    std::size_t offset;  // where it is planted, from the end of the image
};

std::vector<Planted> signatures() {
    return {
        {"camera", {0x48, 0x8B, 0x15, 0, 0, 0, 0, 0x48, 0x8D, 0x2D, 0, 0, 0, 0, 0x48, 0x8B, 0xCD},
         "xxx????xxx????xxx", 3u << 20},
        {"weather", {0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F}, "xxxxxxx", 2u << 20},
        {"fallback", {0x88, 0x88, 0x88, 0xBD}, "xxxx", 1u << 20},
    };
}

std::vector<std::string> libwineDlls() {
    std::vector<std::string> files;
    if (FILE* list = popen("dpkg -L libwine 2>/dev/null | grep x86_64-windows", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, list)) {
            std::string path(line);
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dll") == 0) files.push_back(path);
        }
        pclose(list);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::uint8_t* buildImage(std::size_t& dllCount, std::size_t& distinctBytes) {
    auto* image = static_cast<std::uint8_t*>(std::aligned_alloc(64, kImageSize));
    std::size_t filled = 0;
    dllCount = 0;
    for (const std::string& path : libwineDlls()) {
        if (filled == kImageSize) break;
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') continue;  // PE files only
        const std::size_t take = std::min(bytes.size(), kImageSize - filled);
        std::memcpy(image + filled, bytes.data(), take);
        filled += take;
        ++dllCount;
    }
    if (filled == 0) {
        std::fprintf(stderr, "no x86-64 DLLs of libwine found (is libwine installed?)\n");
        std::exit(1);
    }
    distinctBytes = filled;
    for (std::size_t at = filled; at < kImageSize; at += filled)
        std::memcpy(image + at, image, std::min(filled, kImageSize - at));
    return image;
}

// Makes the oracle find each signature exactly where it is planted: earlier
// matches are broken up (one fixed byte changed), then the copies are planted.
void plant(std::uint8_t* image, const std::vector<Planted>& sigs, std::size_t& brokenUp) {
    brokenUp = 0;
    const ByteRange range{image, image + kImageSize};
    for (const Planted& s : sigs) {
        const std::size_t fixed = std::strchr(s.mask, '?') ? 0 : std::strlen(s.mask) - 1;
        while (const std::uint8_t* hit = scanRangeReference(range, s.pattern.data(), s.mask)) {
            const_cast<std::uint8_t*>(hit)[fixed] ^= 0x01;
            ++brokenUp;
        }
    }
    for (const Planted& s : sigs) {
        std::uint8_t* at = image + kImageSize - s.offset;
        for (std::size_t i = 0; s.mask[i]; ++i)
            if (s.mask[i] != '?') at[i] = s.pattern[i];
        at[-1] = 0xCC;  // no partial match running into the copy
    }
    for (const Planted& s : sigs) {
        if (scanRangeReference(range, s.pattern.data(), s.mask) != image + kImageSize - s.offset) {
            std::fprintf(stderr, "planting %s failed\n", s.name);
            std::exit(1);
        }
    }
}

struct Figure {
    double best;
    double median;
};

template <class Run>
Figure measure(int runs, Run&& run) {
    std::vector<double> rates;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t bytes = run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(bytes) / took.count() / 1e9);
    }
    std::sort(rates.begin(), rates.end());
    return {rates.back(), rates[rates.size() / 2]};
}

__attribute__((target("avx2"))) std::uint64_t readAllAvx2(const std::uint8_t* p, std::size_t size) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    for (std::size_t i = 0; i + 128 <= size; i += 128) {
        a = _mm256_or_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_or_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_or_si256(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_or_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    return static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                      _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3));
}

// The same read with the scanner's software prefetch, to show how much of the
// scanner's figure comes from prefetching rather than from the filter.
__attribute__((target("avx2"))) std::uint64_t readAllAvx2Prefetched(const std::uint8_t* p, std::size_t size) {
    __m256i a = _mm256_setzero_si256(), b = a;
    for (std::size_t i = 0; i + 64 <= size; i += 64) {
        __builtin_prefetch(p + (i + 8192 < size ? i + 8192 : size - 1));
        a = _mm256_or_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_or_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    }
    const __m256i all = _mm256_or_si256(a, b);
    return static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                      _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3));
}

std::uint64_t readAllSse2(const std::uint8_t* p, std::size_t size) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (std::size_t i = 0; i + 64 <= size; i += 64) {
        a = _mm_or_si128(a, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i)));
        b = _mm_or_si128(b, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        c = _mm_or_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        d = _mm_or_si128(d, _mm_load_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(all) | _mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all)));
}

volatile std::uint64_t sink;

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));

    std::size_t dlls = 0, distinct = 0, brokenUp = 0;
    std::uint8_t* image = buildImage(dlls, distinct);
    const std::vector<Planted> sigs = signatures();
    plant(image, sigs, brokenUp);
    const ByteRange range{image, image + kImageSize};
    std::printf("image: %zu MiB from %zu libwine x86-64 DLLs (%zu distinct bytes), %zu earlier matches broken up\n",
                kImageSize >> 20, dlls, distinct, brokenUp);
    std::printf("path: %s\n", activeScanPath() == ScanPath::avx2 ? "avx2" : "sse2");

    auto walked = [&](const std::uint8_t* hit, std::size_t length) {
        return hit ? static_cast<std::size_t>(hit - image) + length : kImageSize;
    };
    auto line = [](const char* name, Figure f, double bandwidth) {
        std::printf("  %-28s %7.2f GB/s  (median %6.2f)  %5.2fx bandwidth\n", name, f.best, f.median,
                    f.best / bandwidth);
    };

    const bool avx2 = scanPathAvailable(ScanPath::avx2);
    const Figure bandwidth = measure(runs, [&] {
        sink = avx2 ? readAllAvx2(image, kImageSize) : readAllSse2(image, kImageSize);
        return kImageSize;
    });
    std::printf("figures (best of %d runs):\n", runs);
    line(avx2 ? "memory bandwidth (avx2 read)" : "memory bandwidth (sse2 read)", bandwidth, bandwidth.best);

    if (avx2) {
        line("read with prefetch (ref.)", measure(runs, [&] {
                 sink = readAllAvx2Prefetched(image, kImageSize);
                 return kImageSize;
             }),
             bandwidth.best);
    }

    const Planted& first = sigs[0];
    line("byte loop (camera)", measure(std::max(1, runs / 3), [&] {
             return walked(scanRangeReference(range, first.pattern.data(), first.mask), std::strlen(first.mask));
         }),
         bandwidth.best);

    std::vector<Signature> all;
    for (const Planted& s : sigs) all.push_back({s.pattern.data(), s.mask});

    for (ScanPath path : {ScanPath::automatic, ScanPath::sse2}) {
        if (path == ScanPath::sse2 && !avx2) break;  // automatic was SSE2 already
        setScanPath(path);
        const char* tag = activeScanPath() == ScanPath::avx2 ? "avx2" : "sse2";
        for (const Planted& s : sigs) {
            std::string name = std::string(tag) + " " + s.name + " alone";
            const std::size_t length = std::strlen(s.mask);
            bool right = true;
            const Figure f = measure(runs, [&] {
                const std::uint8_t* hit = scanRange(range, s.pattern.data(), s.mask);
                right &= hit == image + kImageSize - s.offset;
                return walked(hit, length);
            });
            line(name.c_str(), f, bandwidth.best);
            if (!right) std::printf("    WRONG RESULT for %s\n", s.name);
        }
        bool right = true;
        const Figure f = measure(runs, [&] {
            const std::uint8_t* results[3];
            scanRangeMany(range, all.data(), results, 3);
            std::size_t furthest = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                right &= results[k] == image + kImageSize - sigs[k].offset;
                furthest = std::max(furthest, walked(results[k], std::strlen(sigs[k].mask)));
            }
            return furthest;
        });
        line((std::string(tag) + " all three, one pass").c_str(), f, bandwidth.best);
        if (!right) std::printf("    WRONG RESULT in the single pass\n");
    }
    // The filter's own speed, with memory out of the way: the first 256 KiB of the
    // image (no match in it), scanned again and again from the cache.
    const ByteRange cached{image, image + (std::size_t{256} << 10)};
    std::printf("in cache (256 KiB, no match):\n");
    for (ScanPath path : {ScanPath::avx2, ScanPath::sse2}) {
        if (!setScanPath(path)) continue;
        const char* tag = path == ScanPath::avx2 ? "avx2" : "sse2";
        const Figure one = measure(runs * 20, [&] {
            sink = reinterpret_cast<std::uintptr_t>(scanRange(cached, all[0].pattern, all[0].mask));
            return std::size_t{256} << 10;
        });
        const Figure three = measure(runs * 20, [&] {
            const std::uint8_t* results[3];
            scanRangeMany(cached, all.data(), results, 3);
            sink = reinterpret_cast<std::uintptr_t>(results[0]);
            return std::size_t{256} << 10;
        });
        std::printf("  %s camera alone %7.2f GB/s, all three %7.2f GB/s\n", tag, one.best, three.best);
    }
    setScanPath(ScanPath::automatic);
    std::free(image);
    return 0;
}
