// Scanner throughput over 128 MiB of real x86-64 Windows code: the PE DLLs of
// Debian's libwine, concatenated (repeated if they fall short), with the three
// game signatures planted near the end and no earlier match. Google Benchmark:
//
//   scanner_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] [...]
//
// Benchmarks, all in one run: one core's reads of the buffer (a single stream, as
// the scan once was held against, and the faster ones), the byte loop, and per
// vector path (AVX2 in each of its walks) each signature alone and all three in
// one pass, from memory (the whole 128 MiB) and in cache (its first 256 KiB, no
// match in it, scanned again and again); the set-up a pass does before its first
// byte; a pass over the image cut into hundreds of readable runs. Each benchmark
// is repeated (9 times unless told otherwise), the repetitions of all benchmarks
// interleaved at random so that a busy spell of this shared machine does not fall
// on one benchmark alone. Rates are 10^9 bytes per second over the bytes each scan
// walks. The summary at the end sets them side by side: best (the minimum time)
// and median, and each one's ratio to the floor (the fastest of one core's reads
// of the same bytes: one, two, four or eight streams, with and without prefetch;
// by median, then by best), to today's single-stream read and to its path's
// camera alone (by median).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <immintrin.h>

#include "fake_platform.h"
#include "game/scanner.h"
#include "game/scanner_internal.h"
#include "scan_ways.h"
#include "stream_reads.h"

namespace {

constexpr std::size_t kImageSize = std::size_t{128} << 20;
constexpr std::size_t kCacheSize = std::size_t{256} << 10;
constexpr std::size_t kRunCount = 400;

struct Planted {
    const char* name;
    std::vector<std::uint8_t> pattern;
    const char* mask;
    std::size_t offset;  // where it is planted, from the end of the image
};

const std::vector<Planted>& planted() {
    static const std::vector<Planted> sigs{
        {"camera", {0x48, 0x8B, 0x15, 0, 0, 0, 0, 0x48, 0x8D, 0x2D, 0, 0, 0, 0, 0x48, 0x8B, 0xCD},
         "xxx????xxx????xxx", 3u << 20},
        {"weather", {0x40, 0x7E, 0x05, 0x00, 0x00, 0x00, 0x3F}, "xxxxxxx", 2u << 20},
        {"fallback", {0x88, 0x88, 0x88, 0xBD}, "xxxx", 1u << 20},
    };
    return sigs;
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

// Makes the byte loop find each signature exactly where it is planted: earlier
// matches are broken up (one fixed byte changed), then the copies are planted.
void plant(std::uint8_t* image) {
    const ByteRange range{image, image + kImageSize};
    for (const Planted& s : planted()) {
        const std::size_t fixed = std::strchr(s.mask, '?') ? 0 : std::strlen(s.mask) - 1;
        while (const std::uint8_t* hit = scanRangeReference(range, s.pattern.data(), s.mask))
            const_cast<std::uint8_t*>(hit)[fixed] ^= 0x01;
    }
    for (const Planted& s : planted()) {
        std::uint8_t* at = image + kImageSize - s.offset;
        for (std::size_t i = 0; s.mask[i]; ++i)
            if (s.mask[i] != '?') at[i] = s.pattern[i];
        at[-1] = 0xCC;  // no partial match running into the copy
    }
    for (const Planted& s : planted()) {
        if (scanRangeReference(range, s.pattern.data(), s.mask) != image + kImageSize - s.offset) {
            std::fprintf(stderr, "planting %s failed\n", s.name);
            std::exit(1);
        }
    }
}

const std::uint8_t* image() {
    static const std::uint8_t* built = [] {
        auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(64, kImageSize));
        std::size_t filled = 0, dlls = 0;
        for (const std::string& path : libwineDlls()) {
            if (filled == kImageSize) break;
            std::ifstream in(path, std::ios::binary);
            std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') continue;  // PE files only
            const std::size_t take = std::min(file.size(), kImageSize - filled);
            std::memcpy(bytes + filled, file.data(), take);
            filled += take;
            ++dlls;
        }
        if (filled == 0) {
            std::fprintf(stderr, "no x86-64 DLLs of libwine found (is libwine installed?)\n");
            std::exit(1);
        }
        for (std::size_t at = filled; at < kImageSize; at += filled)
            std::memcpy(bytes + at, bytes, std::min(filled, kImageSize - at));
        plant(bytes);
        std::fprintf(stderr, "image: %zu MiB from %zu libwine x86-64 DLLs (%zu distinct bytes)\n", kImageSize >> 20,
                     dlls, filled);
        return bytes;
    }();
    return built;
}

std::vector<Signature> allThree() {
    std::vector<Signature> all;
    for (const Planted& s : planted()) all.push_back({s.pattern.data(), s.mask});
    return all;
}

// Bytes per iteration of each benchmark, for the summary's rates, and the order
// of registration, for its rows.
std::map<std::string, double>& bytesPerIteration() {
    static std::map<std::string, double> bytes;
    return bytes;
}
std::vector<std::string>& registered() {
    static std::vector<std::string> names;
    return names;
}

volatile std::uint64_t sink;

__attribute__((target("avx2"))) std::uint64_t readAvx2(const std::uint8_t* p, std::size_t size) {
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

std::uint64_t readSse2(const std::uint8_t* p, std::size_t size) {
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

// Registers name, which walks `bytes` per iteration, with the common settings.
template <class Body>
void add(const std::string& name, double bytes, Body body) {
    bytesPerIteration()[name] = bytes;
    registered().push_back(name);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body, bytes](benchmark::State& state) {
                                     for (auto _ : state) body(state);
                                     state.SetBytesProcessed(static_cast<std::int64_t>(
                                         bytes * static_cast<double>(state.iterations())));
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Where a scan's result says it stopped reading (the whole range when not found).
std::size_t walked(const std::uint8_t* base, std::size_t size, const std::uint8_t* hit, std::size_t length) {
    return hit ? static_cast<std::size_t>(hit - base) + length : size;
}

void registerAll() {
    const std::uint8_t* img = image();
    const ByteRange whole{img, img + kImageSize};
    const ByteRange cached{img, img + kCacheSize};
    const bool avx2 = scanPathAvailable(ScanPath::avx2);
    const auto read = avx2 ? readAvx2 : readSse2;

    // Today's single-stream read, then the others one core can do; the floor a
    // scan is held against is the fastest of them (see the summary).
    add("read/memory", kImageSize, [=](benchmark::State&) { sink = read(img, kImageSize); });
    add("read/cache", kCacheSize, [=](benchmark::State&) { sink = read(img, kCacheSize); });
    using Read = std::uint64_t (*)(const std::uint8_t*, std::size_t);
    const struct {
        const char* name;
        Read avx2, sse2;
    } reads[] = {
        {"read/1 stream, prefetch", readStreamsAvx2<1, true>, readStreamsSse2<1, true>},
        {"read/2 streams", readStreamsAvx2<2, false>, readStreamsSse2<2, false>},
        {"read/2 streams, prefetch", readStreamsAvx2<2, true>, readStreamsSse2<2, true>},
        {"read/4 streams", readStreamsAvx2<4, false>, readStreamsSse2<4, false>},
        {"read/4 streams, prefetch", readStreamsAvx2<4, true>, readStreamsSse2<4, true>},
        {"read/8 streams", readStreamsAvx2<8, false>, readStreamsSse2<8, false>},
        {"read/8 streams, prefetch", readStreamsAvx2<8, true>, readStreamsSse2<8, true>},
    };
    for (const auto& r : reads) {
        const Read body = avx2 ? r.avx2 : r.sse2;
        add(std::string(r.name) + "/memory", kImageSize, [=](benchmark::State&) { sink = body(img, kImageSize); });
        add(std::string(r.name) + "/cache", kCacheSize, [=](benchmark::State&) { sink = body(img, kCacheSize); });
    }

    const Planted& camera = planted()[0];
    const std::size_t cameraEnd = kImageSize - camera.offset + std::strlen(camera.mask);
    add("byte-loop/camera/memory", cameraEnd, [=](benchmark::State& state) {
        if (scanRangeReference(whole, camera.pattern.data(), camera.mask) != img + kImageSize - camera.offset)
            state.SkipWithError("wrong result");
    });

    static const std::vector<Signature> all = allThree();
    std::size_t allEnd = 0;
    for (const Planted& s : planted()) allEnd = std::max(allEnd, kImageSize - s.offset + std::strlen(s.mask));

    for (const ScanWay& way : kScanWays) {
        if (!scanPathAvailable(way.path)) continue;
        const std::string tag = way.name;
        for (const Planted& s : planted()) {
            const std::uint8_t* want = img + kImageSize - s.offset;
            add(tag + "/" + s.name + "/memory", walked(img, kImageSize, want, std::strlen(s.mask)),
                [=, &s](benchmark::State& state) {
                    pinScanWay(way);
                    if (scanRange(whole, s.pattern.data(), s.mask) != want) state.SkipWithError("wrong result");
                });
            add(tag + "/" + s.name + "/cache", kCacheSize, [=, &s](benchmark::State& state) {
                pinScanWay(way);
                if (scanRange(cached, s.pattern.data(), s.mask)) state.SkipWithError("a match in the cached part");
            });
        }
        add(tag + "/all three/memory", allEnd, [=](benchmark::State& state) {
            pinScanWay(way);
            const std::uint8_t* results[3];
            scanRangeMany(whole, all.data(), results, 3);
            for (std::size_t k = 0; k < 3; ++k)
                if (results[k] != img + kImageSize - planted()[k].offset) state.SkipWithError("wrong result");
        });
        add(tag + "/all three/cache", kCacheSize, [=](benchmark::State& state) {
            pinScanWay(way);
            const std::uint8_t* results[3];
            scanRangeMany(cached, all.data(), results, 3);
            if (results[0] || results[1] || results[2]) state.SkipWithError("a match in the cached part");
        });
    }

    // What a pass does before its first byte: compile the three signatures and
    // choose their shared anchors.
    add("set-up/all three", 0, [](benchmark::State&) {
        CompiledGroup group;
        compileGroup(all.data(), 3, group);
        benchmark::DoNotOptimize(group.signatures[0].anchors[0].offset);
    });

    // The image pass through findSignatures, over the image cut into readable runs
    // by one-byte gaps (the scanner's own cost per run: the last candidates, the
    // filter set-up, the dispatch; the region query itself is the platform's).
    static std::vector<ByteRange> runs;
    for (std::size_t k = 0; k < kRunCount; ++k) {
        const std::size_t begin = k * (kImageSize / kRunCount), end = (k + 1) * (kImageSize / kRunCount) - 1;
        runs.push_back({img + begin, img + (k + 1 == kRunCount ? kImageSize : end)});
    }
    for (const ScanWay& way : kScanWays) {
        if (!scanPathAvailable(way.path)) continue;
        add(std::string(way.name) + "/all three/" + std::to_string(kRunCount) + " runs", allEnd,
            [=](benchmark::State& state) {
                pinScanWay(way);
                resetFakePlatform();
                fakePlatform.image = whole;
                fakePlatform.readable = runs;
                const std::uint8_t* results[3];
                findSignatures(all.data(), results, 3);
                for (std::size_t k = 0; k < 3; ++k)
                    if (!results[k]) state.SkipWithError("not found");
            });
    }
}

// The console output, then the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type != Run::RT_Aggregate) continue;
            const std::string name = run.run_name.function_name;
            const double seconds = run.GetAdjustedRealTime() * 1e-6;  // microseconds
            if (run.aggregate_name == "median") rows[name].median = seconds;
            if (run.aggregate_name == "min") rows[name].best = seconds;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        auto rate = [](const std::string& name, double seconds) {
            return seconds > 0 ? bytesPerIteration()[name] / seconds / 1e9 : 0;
        };
        // The floor: per place (memory, cache) the fastest of the reads by median.
        std::map<bool, std::string> floor;
        for (const std::string& name : registered()) {
            if (name.rfind("read/", 0) != 0 || !rows.count(name)) continue;
            const bool inCache = name.find("/cache") != std::string::npos;
            if (!floor.count(inCache) || rows[name].median < rows[floor[inCache]].median) floor[inCache] = name;
        }
        for (const auto& [inCache, name] : floor)
            std::printf("\nfloor %s: %s (%.2f GB/s by median)", inCache ? "in cache" : "from memory", name.c_str(),
                        rate(name, rows[name].median));
        std::printf("\n%-34s %9s %9s %8s %8s %8s %10s\n", "GB/s", "best", "median", "x floor", "(best)", "x read",
                    "x camera");
        for (const std::string& name : registered()) {
            if (!rows.count(name)) continue;
            const Row& row = rows[name];
            if (bytesPerIteration()[name] == 0) {
                std::printf("%-34s %7.2f us %6.2f us (best, median)", name.c_str(), row.best * 1e6, row.median * 1e6);
                if (rows.count("avx512/all three/memory"))
                    std::printf(": %.3f%% of an avx512 pass", 100 * row.best / rows["avx512/all three/memory"].best);
                std::printf("\n");
                continue;
            }
            const double best = rate(name, row.best), median = rate(name, row.median);
            const bool inCache = name.find("/cache") != std::string::npos;
            const std::string read = inCache ? "read/cache" : "read/memory";
            std::printf("%-34s %9.2f %9.2f", name.c_str(), best, median);
            if (floor.count(inCache)) {
                const Row& f = rows[floor[inCache]];
                std::printf(" %8.2f %8.2f", median / rate(floor[inCache], f.median), best / rate(floor[inCache], f.best));
            }
            if (rows.count(read)) std::printf(" %8.2f", median / rate(read, rows[read].median));
            const std::size_t slash = name.find('/');
            const std::string camera = name.substr(0, slash) + "/camera" + (inCache ? "/cache" : "/memory");
            if (name.find("/all three/") != std::string::npos && rows.count(camera))
                std::printf(" %10.2f", median / rate(camera, rows[camera].median));
            std::printf("\n");
        }
    }

private:
    struct Row {
        double best = 0, median = 0;
    };
    std::map<std::string, Row> rows;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults that the command line can override: 9 repetitions, interleaved.
    std::vector<char*> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions);
    args.push_back(interleave);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    registerAll();
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    setScanPath(ScanPath::automatic);
    return 0;
}
