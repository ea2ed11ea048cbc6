// What a search frame costs where it runs: the real Lumenwick.addon, loaded by the
// test host into the simulated game (this program, the process's main module),
// under Wine, with three lookups pending and a 128 MiB image of real x86-64 code
// cut into hundreds of regions. A measurement, not a test: run it on a quiet
// machine (scripts/scan_speed.sh builds and runs it).
//
//   lumenwick_scan_speed [--rounds N] [--chunks N] [--dlls DIR] [--addon FILE] [--check | --serve]
//
// --chunks: how many pieces of alternating protection the code is cut into
// (default 512, which with the program's own sections makes over 500 regions).
// --addon: the add-on the frames go through (default the real Lumenwick.addon;
// the build puts test builds capped at AVX2 and SSE2 beside this program).
// Each round times one frame, the single-core reads of the image's readable runs
// (the bytes a pass reads; one stream, and two, four and eight at once: the
// fastest of a round is its floor) and, through this program's own copy of the
// scanner (the add-on's code, compiled the same way), the scan alone over those
// runs on each vector path, in an order that rotates from round to round; the
// figure is the median of the per-round ratios frame / floor. Then, through the
// same copy and the platform layer: the base query, the region walk and the
// set-up of a pass, against the pass itself. --check: afterwards the blocks
// are planted and must be found, by the add-on and by the scanner (what CTest runs).
// --serve: only lays out the image, prints "ready PID" and waits for its standard
// input to close, as the game a measurement from outside looks at (probe_speed.cpp).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_loop.h"
#include "game/scanner.h"
#include "game/scanner_internal.h"
#include "platform/platform.h"
#include "platform/region_walk.h"
#include "scan_ways.h"
#include "timing.h"
#include "sim_driver.h"
#include "sim_game.h"
#include "stream_reads.h"

namespace {

constexpr std::size_t kCodeSize = std::size_t{128} << 20;
constexpr std::size_t kGapEvery = 64;  // a no-access page in every 64th chunk

// The game's code: zero-filled storage of the image (.bss), filled at run time.
alignas(4096) std::uint8_t gameCode[kCodeSize];

// Wine's x86-64 PE DLLs, sorted by name, concatenated into gameCode (repeated if
// they fall short). Returns how many were used.
std::size_t fillCode(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "\\*.dll").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do names.push_back(found.cFileName);
        while (FindNextFileA(find, &found));
        FindClose(find);
    }
    std::sort(names.begin(), names.end());
    std::size_t filled = 0, used = 0;
    for (const std::string& name : names) {
        if (filled == kCodeSize) break;
        HANDLE file = CreateFileA((dir + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kCodeSize - filled, 1u << 30));
        if (ReadFile(file, gameCode + filled, want, &got, nullptr) && got >= 2 && gameCode[filled] == 'M' &&
            gameCode[filled + 1] == 'Z') {
            filled += got;
            ++used;
        } else {
            std::memset(gameCode + filled, 0, got);
        }
        CloseHandle(file);
    }
    for (std::size_t at = filled; filled && at < kCodeSize; at += filled)
        std::memcpy(gameCode + at, gameCode, std::min(filled, kCodeSize - at));
    return filled ? used : 0;
}

// The three patterns, kept masked in the image by the simulated game (plain copies
// would be matches the add-on finds first) and unmasked into a copy on the stack,
// outside it.
struct Patterns {
    std::uint8_t bytes[3][simgame::kPlainPatternRoom] = {};
    Patterns() { simgame::unmaskPatterns(bytes); }
    ~Patterns() {
        volatile std::uint8_t* p = &bytes[0][0];
        for (std::size_t i = 0; i < sizeof bytes; ++i) p[i] = 0;
    }
};

// No match of any signature in gameCode before the game plants one, under the
// widest masks the add-on could use (as the simulated game checks): each match
// found gets its first byte changed.
std::size_t breakUpMatches() {
    const Patterns patterns;
    const Signature widest[] = {{patterns.bytes[0], simgame::widestMask(0)},
                                {patterns.bytes[1], simgame::widestMask(1)},
                                {patterns.bytes[2], simgame::widestMask(2)}};
    std::size_t broken = 0;
    for (const Signature& s : widest) {
        ByteRange rest{gameCode, gameCode + kCodeSize};
        while (const std::uint8_t* hit = byteLoopScan(rest, s.pattern, s.mask)) {
            gameCode[hit - gameCode] ^= 0x01;
            rest.begin = hit;
            ++broken;
        }
    }
    return broken;
}

// Hundreds of regions, as in a real game's image: the code is cut into chunks that
// alternate between read-only and read-write, and the first page of every 64th
// chunk is a no-access gap.
bool cutIntoRegions(std::size_t chunks) {
    const std::size_t chunk = (kCodeSize / chunks) & ~std::size_t{4095};
    for (std::size_t k = 0; k < chunks; ++k) {
        DWORD old;
        const std::size_t size = k + 1 == chunks ? kCodeSize - k * chunk : chunk;
        if (!VirtualProtect(gameCode + k * chunk, size, k % 2 ? PAGE_READONLY : PAGE_READWRITE, &old)) return false;
        if (k % kGapEvery == kGapEvery / 2 && !VirtualProtect(gameCode + k * chunk, 4096, PAGE_NOACCESS, &old))
            return false;
    }
    return true;
}

struct ImageLayout {
    ByteRange image;
    std::size_t regions = 0;  // VirtualQuery answers within the image
    std::vector<ByteRange> runs;
    std::size_t readableBytes = 0;
};

bool collectRun(ByteRange run, void* context) {
    auto& layout = *static_cast<ImageLayout*>(context);
    layout.runs.push_back(run);
    layout.readableBytes += static_cast<std::size_t>(run.end - run.begin);
    return true;
}

ImageLayout layoutOfImage() {
    ImageLayout layout;
    layout.image = mainImageRange();
    for (const std::uint8_t* at = layout.image.begin; at < layout.image.end;) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQuery(at, &info, sizeof info)) break;
        ++layout.regions;
        at = static_cast<const std::uint8_t*>(info.BaseAddress) + info.RegionSize;
    }
    forEachReadableRegion(layout.image, collectRun, &layout);
    return layout;
}

// The single-core read: every byte once, four independent accumulators.
__attribute__((target("avx2"))) std::uint64_t readAvx2(const std::uint8_t* p, std::size_t size) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_or_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    std::uint64_t tail = 0;
    for (; i < size; ++i) tail |= p[i];
    return static_cast<std::uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 3)) | tail;
}

std::uint64_t readSse2(const std::uint8_t* p, std::size_t size) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        a = _mm_or_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        b = _mm_or_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        c = _mm_or_si128(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        d = _mm_or_si128(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    std::uint64_t tail = 0;
    for (; i < size; ++i) tail |= p[i];
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(all)) | tail;
}

volatile std::uint64_t sink;

// The reads of the runs: one stream (today's reference), two, four and eight.
constexpr std::size_t kReads = 4;
const char* const kReadNames[kReads] = {"one stream", "two streams", "four streams", "eight streams"};

void readImage(const ImageLayout& layout, bool avx2, std::size_t kind = 0) {
    using Read = std::uint64_t (*)(const std::uint8_t*, std::size_t);
    const Read reads[2][kReads] = {
        {readSse2, readStreamsSse2<2>, readStreamsSse2<4>, readStreamsSse2<8>},
        {readAvx2, readStreamsAvx2<2>, readStreamsAvx2<4>, readStreamsAvx2<8>},
    };
    const Read read = reads[avx2][kind];
    std::uint64_t all = 0;
    for (const ByteRange& run : layout.runs) all |= read(run.begin, static_cast<std::size_t>(run.end - run.begin));
    sink = all;
}

// Seconds per call of body, best of 7 rounds of n calls.
template <class Body>
double perCall(long n, Body body) {
    double fastest = 1e30;
    for (int round = 0; round < 7; ++round) {
        const double start = now();
        for (long i = 0; i < n; ++i) body();
        fastest = std::min(fastest, (now() - start) / static_cast<double>(n));
    }
    return fastest;
}

bool countRun(ByteRange, void* context) {
    ++*static_cast<std::size_t*>(context);
    return true;
}

int failures = 0;
void expect(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "check failed: %s\n", what);
}

// The simulated game's frames: the clock starts at second 30, so the frame of
// simulated second s is counted as the (s + 1)th change; from s = 20 on, every
// frame runs the pending lookups.
void frameAt(int simSecond) { simdriver::frame(static_cast<std::uint16_t>((30 + simSecond) % 60)); }

}  // namespace

int main(int argc, char** argv) {
    int rounds = 41;
    std::size_t chunks = 512;
    bool check = false, serve = false;
    std::string dlls = LUMENWICK_WINE_PE_DIR[0] ? std::string("Z:") + LUMENWICK_WINE_PE_DIR : "";
    std::string addonPath = simdriver::defaultAddonPath();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--chunks") && i + 1 < argc)
            chunks = std::max(1, std::min(4096, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--dlls") && i + 1 < argc)
            dlls = argv[++i];
        else if (!std::strcmp(argv[i], "--addon") && i + 1 < argc)
            addonPath = argv[++i];
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
        else if (!std::strcmp(argv[i], "--serve"))
            serve = true;
        else {
            std::fprintf(stderr,
                         "usage: lumenwick_scan_speed [--rounds N] [--chunks N] [--dlls DIR] [--addon FILE] [--check | --serve]\n");
            return 2;
        }
    }
    for (char& c : dlls)
        if (c == '/') c = '\\';

    const std::size_t used = fillCode(dlls);
    if (!used) {
        std::fprintf(stderr, "no x86-64 PE DLLs found in %s (--dlls DIR)\n", dlls.c_str());
        return 1;
    }
    const std::size_t broken = breakUpMatches();
    if (!cutIntoRegions(chunks)) {
        std::fprintf(stderr, "VirtualProtect failed (%lu)\n", GetLastError());
        return 1;
    }
    if (serve) {
        std::printf("ready %lu\n", GetCurrentProcessId());
        std::fflush(stdout);
        char line[16];
        std::fgets(line, sizeof line, stdin);
        return 0;
    }
    std::string error;
    if (!simdriver::start(simdriver::defaultHostPath(), addonPath, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    simdriver::addEffect("Full.fx", nullptr, 0, true);

    const ImageLayout layout = layoutOfImage();
    const bool avx2 = scanPathAvailable(ScanPath::avx2);
    std::printf("image: %.1f MiB, %zu regions, %zu readable runs (%.1f MiB); its code from %zu Wine DLLs, %zu early "
                "matches broken up\n",
                static_cast<double>(layout.image.end - layout.image.begin) / 1048576.0, layout.regions,
                layout.runs.size(), static_cast<double>(layout.readableBytes) / 1048576.0, used, broken);
    std::printf("scan path on this CPU: %s (AVX2 walk: %s); the read: %s; the frames through %s\n",
                scanPathName(activeScanPath()), avx2WalkName(activeAvx2Walk()),
                avx2 ? "avx2" : "sse2", addonPath.substr(addonPath.find_last_of("/\\") + 1).c_str());

    // Warm-up frames (they search nothing: what a frame costs apart from the search),
    // then every frame searches the whole image for all three blocks.
    std::vector<double> warmUp;
    for (int s = 0; s <= 20; ++s) {
        const double start = now();
        frameAt(s);
        if (s < 20) warmUp.push_back(now() - start);
    }
    readImage(layout, avx2);

    // The signatures, for this program's own copy of the scanner.
    const Patterns patterns;
    const Signature three[] = {{patterns.bytes[0], simgame::addonMask(0)},
                               {patterns.bytes[1], simgame::addonMask(1)},
                               {patterns.bytes[2], simgame::addonMask(2)}};

    // What each round times, in an order that rotates from round to round: the
    // frame, the reads (one, two, four and eight streams), and the scan alone (no
    // walk, no base query) over the same runs on each vector path, through this
    // program's copy of the scanner. The floor of a round is its fastest read.
    const std::vector<ScanWay> ways = availableScanWays();
    const std::size_t firstScan = 1 + kReads;
    const std::size_t kinds = firstScan + ways.size();
    std::vector<std::vector<double>> times(kinds), ratios(kinds), floorRatios(kinds);
    std::vector<double> floors;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> took(kinds);
        for (std::size_t i = 0; i < kinds; ++i) {
            const std::size_t kind = (i + static_cast<std::size_t>(round)) % kinds;
            if (kind >= firstScan) pinScanWay(ways[kind - firstScan]);
            const double start = now();
            if (kind == 0) {
                frameAt(20);
            } else if (kind < firstScan) {
                readImage(layout, avx2, kind - 1);
            } else {
                const std::uint8_t* found[3];
                for (const ByteRange& run : layout.runs) scanRangeMany(run, three, found, 3);
            }
            took[kind] = now() - start;
        }
        setScanPath(ScanPath::automatic);
        setAvx2Walk(Avx2Walk::automatic);
        const double floor = *std::min_element(took.begin() + 1, took.begin() + firstScan);
        floors.push_back(floor);
        for (std::size_t kind = 0; kind < kinds; ++kind) {
            times[kind].push_back(took[kind]);
            ratios[kind].push_back(took[kind] / took[1]);
            floorRatios[kind].push_back(took[kind] / floor);
        }
    }
    const double gb = static_cast<double>(layout.readableBytes) / 1e9;
    std::printf("rounds: %d (frame, reads and scans in an order rotating from round to round; the floor of a round: "
                "its fastest read)\n",
                rounds);
    auto line = [&](const std::string& what, std::size_t kind) {
        std::printf("  %-34s median %7.3f ms, best %7.3f ms (%4.1f GB/s)", what.c_str(), median(times[kind]) * 1e3,
                    best(times[kind]) * 1e3, gb / best(times[kind]));
        std::printf("   / floor: median %.3f", median(floorRatios[kind]));
        if (kind != 1) std::printf(", / one-stream read: median %.3f", median(ratios[kind]));
        std::printf("\n");
    };
    line("frame, three lookups pending:", 0);
    for (std::size_t k = 0; k < kReads; ++k) line(std::string("single-core read, ") + kReadNames[k] + ":", 1 + k);
    for (std::size_t k = 0; k < ways.size(); ++k)
        line(std::string("scan alone, ") + ways[k].name + ":", firstScan + k);
    std::vector<double> floorSpread = floorRatios[0];
    std::sort(floorSpread.begin(), floorSpread.end());
    std::printf("  frame / floor, median of the per-round ratios: %.3f (quartiles %.3f-%.3f); frame / one-stream "
                "read: %.3f\n",
                median(floorRatios[0]), floorSpread[floorSpread.size() / 4], floorSpread[floorSpread.size() * 3 / 4],
                median(ratios[0]));
    std::printf("  (a warm-up frame, which searches nothing: median %.1f us)\n", median(warmUp) * 1e6);

    // The parts of a pass around the scan, through this program's copy of the code:
    // what a pass asks before its first byte (the image's base) and the walk it takes.
    const double module = perCall(2000, [] { sink = reinterpret_cast<std::uintptr_t>(mainImageBase()); });
    const double loaderQuery = perCall(50, [] {
        MODULEINFO info{};
        K32GetModuleInformation(GetCurrentProcess(), GetModuleHandleA(nullptr), &info, sizeof info);
        sink = info.SizeOfImage;
    });
    std::size_t walkRuns = 0;
    const double walk = perCall(200, [&] {
        walkRuns = 0;
        forEachReadableImageRun(mainImageBase(), queryOwnRegion, nullptr, countRun, &walkRuns);
    });
    const double setup = perCall(20000, [&] {
        CompiledGroup group;
        compileGroup(three, 3, group);
        sink = group.signatures[0].anchors[0].offset;
    });
    const std::uint8_t* results[3];
    const double pass = perCall(3, [&] { findSignatures(three, results, 3); });
    std::printf("a pass through the scanner, three pending:\n");
    std::printf("  base query %8.2f us, region walk %8.2f us (%zu regions, %zu runs), set-up %6.2f us\n",
                module * 1e6, walk * 1e6, layout.regions, walkRuns, setup * 1e6);
    std::printf("  pass %8.3f ms: base query, walk and set-up are %.2f%% of it\n", pass * 1e3,
                100 * (module + walk + setup) / pass);
    // Every region is asked before it is read, so no scan, however fast, takes a
    // frame below floor + walk.
    std::printf("  region walk / floor (median): %.3f, the least a frame adds to the floor\n",
                walk / median(floors));
    std::printf("  (the loader's own answer, K32GetModuleInformation: %.2f us a call)\n", loaderQuery * 1e6);

    if (check) {
        const ByteRange image = mainImageRange();
        MODULEINFO info{};
        K32GetModuleInformation(GetCurrentProcess(), GetModuleHandleA(nullptr), &info, sizeof info);
        expect(image.begin == info.lpBaseOfDll && image.end == image.begin + info.SizeOfImage,
               "the module query gives what the loader says");
        expect(results[0] == nullptr && results[1] == nullptr && results[2] == nullptr, "nothing found before planting");
        expect(walkRuns == layout.runs.size(), "the walk gives the runs it gave before");
        simgame::plantCamera();
        simgame::plantWeather();
        simgame::setWeather({8, 11, 0.25f, 0.5f, 20.0f});
        simgame::plantFallback();
        findSignatures(three, results, 3);
        expect(results[0] == simgame::codeArea(), "the scanner finds the camera code");
        expect(results[1] == simgame::weatherBlock(), "the scanner finds the weather block");
        expect(results[2] == simgame::fallbackBlock(), "the scanner finds the fallback block");
        frameAt(20);  // the lookups find the blocks
        frameAt(20);  // read from this frame on
        float q[4] = {};
        simdriver::host().testhost_uniform("Full.fx", "qWeather", q);
        expect(q[0] == 3.0f && q[1] == 10.0f && q[2] == 0.25f, "the add-on decodes the weather block it found");
        std::printf("check: %s\n", failures ? "FAILED" : "the blocks are found");
    }
    return failures ? 1 : 0;
}
