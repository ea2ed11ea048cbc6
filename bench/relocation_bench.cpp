// Relocation (--file NEW --previous OLD) over a game-sized NEW: 128 MiB of the code of
// Wine's x86-64 PE DLLs (each one's executable sections and its .pdata functions,
// one after another) with the new build of a relocation test game placed after it,
// whole (its code, and its data where its pointer variable lies). OLD is the test
// game's old build. Google Benchmark:
//
//   relocation_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] [...]
//
// Relocate/PAIR: the whole relocation (scoring every function of about the old one's
// size, the alignment, the proposal grown until it matches once in the 128 MiB);
// Relocate/gone: the camera's function gone, no answer, every function decoded for
// the references of the image's data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_games.h"
#include "wine_dlls.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kCodeSize = std::size_t{128} << 20;
constexpr std::uint32_t kHeaders = 0x1000;
constexpr std::uint32_t kCode = 0x20000000u, kRead = 0x40000000u;

std::uint32_t pageAlign(std::uint64_t v) { return static_cast<std::uint32_t>((v + 0xFFF) & ~std::uint64_t{0xFFF}); }

// NEW: Wine's code, then the game's image whole.
LoadedImage bigImage(const LoadedImage& game) {
    std::vector<std::uint8_t> code;
    std::vector<FunctionRange> functions;
    const std::vector<fs::path> dlls = wineDlls();
    // Round after round until the code is large enough; a round that adds nothing ends it.
    for (std::size_t before = ~std::size_t{0}; code.size() < kCodeSize && code.size() != before;) {
        before = code.size();
        for (const fs::path& dll : dlls) {
            if (code.size() >= kCodeSize) break;
            LoadedImage image;
            std::string error;
            if (!loadImage(dll.string(), image, error)) continue;
            for (const PeSection& s : image.headers.sections) {
                if (!(s.characteristics & kCode) || code.size() >= kCodeSize) continue;
                const std::uint32_t size = std::min<std::uint32_t>(std::max(s.virtualSize, s.rawSize),
                                                                   static_cast<std::uint32_t>(image.image.size - s.virtualAddress));
                const std::uint32_t at = kHeaders + static_cast<std::uint32_t>(code.size());
                code.insert(code.end(), image.image.bytes.get() + s.virtualAddress, image.image.bytes.get() + s.virtualAddress + size);
                for (const FunctionRange& f : image.functions)
                    if (f.begin >= s.virtualAddress && f.end <= s.virtualAddress + size)
                        functions.push_back({at + f.begin - s.virtualAddress, at + f.end - s.virtualAddress});
            }
        }
    }
    code.resize(kCodeSize, 0xCC);
    LoadedImage big;
    big.name = "big.exe";
    big.headers.imageBase = 0x140000000ull;
    big.headers.sectionAlignment = 0x1000;
    big.headers.sizeOfHeaders = kHeaders;
    big.headers.sections.push_back(PeSection{".wine", kHeaders, static_cast<std::uint32_t>(kCodeSize), 0, 0, kCode | kRead});
    const std::uint32_t placed = pageAlign(kHeaders + kCodeSize);
    for (const PeSection& s : game.headers.sections) {
        PeSection moved = s;
        moved.virtualAddress += placed;
        big.headers.sections.push_back(moved);
    }
    for (const FunctionRange& f : game.functions) functions.push_back({placed + f.begin, placed + f.end});
    std::sort(functions.begin(), functions.end(), [](const FunctionRange& a, const FunctionRange& b) { return a.begin < b.begin; });
    big.functions = std::move(functions);
    big.image.size = placed + game.image.size;
    big.headers.sizeOfImage = static_cast<std::uint32_t>(big.image.size);
    big.image.bytes.reset(static_cast<std::uint8_t*>(std::calloc(big.image.size, 1)));
    std::memcpy(big.image.bytes.get() + kHeaders, code.data(), code.size());
    std::memcpy(big.image.bytes.get() + placed, game.image.bytes.get(), game.image.size);
    return big;
}

void relocateInBigImage(benchmark::State& state, const char* build, bool answers) {
    const camera_games::Game old = camera_games::load(CAMERA_GAMES, "old");
    const camera_games::Game game = camera_games::load(CAMERA_GAMES, build);
    if (!old.error.empty() || !game.error.empty()) {
        state.SkipWithError((old.error + game.error).c_str());
        return;
    }
    const LoadedImage big = bigImage(game.image);
    const CameraSignature signature = camera_games::oldCameraSignature();
    Relocation r;
    for (auto _ : state) {
        r = relocate(old.image, big, signature);
        benchmark::DoNotOptimize(r.match);
    }
    if (r.found != answers) {
        state.SkipWithError(r.found ? "a proposal where the camera's function is gone" : r.reason.c_str());
        return;
    }
    state.counters["functions"] = static_cast<double>(big.functions.size());
    state.counters["scored"] = static_cast<double>(r.candidates);
    state.counters["score"] = r.score;
    state.counters["runner_up"] = r.runnerUp;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCodeSize));
}

}  // namespace

BENCHMARK_CAPTURE(relocateInBigImage, between, "between", true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(relocateInBigImage, compiler, "compiler", true)->Unit(benchmark::kMillisecond)->Iterations(3);
// No function to find: after the near tie, the pointer variable is looked for by the
// functions that reference it, over every function of the image.
BENCHMARK_CAPTURE(relocateInBigImage, gone, "gone", false)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
