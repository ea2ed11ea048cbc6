// The probe natively: --file over a game-sized image, and the search over copies in
// chunks against one scan in place. The image: a PE file whose one section holds
// 128 MiB of Wine's x86-64 PE DLLs, concatenated (no signature matches in it, so
// every byte is searched). Google Benchmark:
//
//   probe_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] [...]
//
// ProbeFile: the whole of --file (read, map, search, version resource). ReadFile:
// the file read into memory, its floor. ChunkedSearch/N: the image copied chunk by
// chunk (N bytes) and searched as the probe searches a running game's copies;
// ScanInPlace: the add-on's one scan over the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "search/chunked_search.h"
#include "file/probe_file.h"
#include "wine_dlls.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kCodeSize = std::size_t{128} << 20;
constexpr std::size_t kHeaders = 0x1000;

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

template <typename T>
void put(std::vector<std::uint8_t>& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// 128 MiB of the DLLs' bytes, every signature match broken up.
const std::vector<std::uint8_t>& code() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> all;
        for (const fs::path& dll : wineDlls()) {
            if (all.size() >= kCodeSize) break;
            const auto file = readAll(dll);
            all.insert(all.end(), file.begin(), file.end());
        }
        if (all.empty()) all.assign(4096, 0x90);
        while (all.size() < kCodeSize) all.insert(all.end(), all.begin(), all.begin() + std::min(all.size(), kCodeSize - all.size()));
        all.resize(kCodeSize);
        for (std::size_t b = 0; b < kGameBlockCount; ++b) {
            const Signature s = blockSignature(static_cast<GameBlock>(b));
            const std::size_t last = std::strlen(s.mask) - 1;  // a fixed byte in all three
            ByteRange rest{all.data(), all.data() + all.size()};
            while (const std::uint8_t* hit = scanRange(rest, s.pattern, s.mask)) {
                all[static_cast<std::size_t>(hit - all.data()) + last] ^= 0x01;
                rest.begin = hit;
            }
        }
        return all;
    }();
    return bytes;
}

// A PE32+ file: ntdll's headers with one section, .text, holding the code.
const std::string& imageFile() {
    static const std::string path = [] {
        std::vector<std::uint8_t> file;
        for (const fs::path& dll : wineDlls())
            if (dll.filename() == "ntdll.dll") file = readAll(dll);
        if (file.size() < kHeaders) return std::string();
        file.resize(kHeaders);
        std::uint32_t nt;
        std::memcpy(&nt, file.data() + 0x3C, 4);
        std::uint16_t optionalSize;
        std::memcpy(&optionalSize, file.data() + nt + 20, 2);
        const std::size_t optional = nt + 24, section = optional + optionalSize;
        put<std::uint16_t>(file, nt + 6, 1);
        put<std::uint32_t>(file, optional + 56, static_cast<std::uint32_t>(kHeaders + kCodeSize));  // SizeOfImage
        put<std::uint64_t>(file, optional + 112 + 16, 0);                                          // no resources
        put<std::uint32_t>(file, section + 8, static_cast<std::uint32_t>(kCodeSize));             // VirtualSize
        put<std::uint32_t>(file, section + 12, kHeaders);                                          // VirtualAddress
        put<std::uint32_t>(file, section + 16, static_cast<std::uint32_t>(kCodeSize));            // SizeOfRawData
        put<std::uint32_t>(file, section + 20, kHeaders);                                          // PointerToRawData
        const fs::path out = fs::temp_directory_path() / "lumenwick-probe-bench.exe";
        std::ofstream stream(out, std::ios::binary);
        stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        stream.write(reinterpret_cast<const char*>(code().data()), static_cast<std::streamsize>(code().size()));
        return out.string();
    }();
    return path;
}

void ProbeFile(benchmark::State& state) {
    if (imageFile().empty()) return state.SkipWithError("no Wine ntdll.dll for the headers");
    for (auto _ : state) {
        ProbeReport report;
        std::string error;
        if (!probeFile(imageFile(), report, error)) return state.SkipWithError(error.c_str());
        if (report.blocks[0].matched) return state.SkipWithError("a signature matches");
        benchmark::DoNotOptimize(report.size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kHeaders + kCodeSize));
}

void ReadFile(benchmark::State& state) {
    if (imageFile().empty()) return state.SkipWithError("no Wine ntdll.dll for the headers");
    for (auto _ : state) benchmark::DoNotOptimize(readAll(imageFile()).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kHeaders + kCodeSize));
}

void SearchInChunks(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> buffer(kChunkRoom + chunk);
    Signature signatures[kGameBlockCount];
    for (std::size_t b = 0; b < kGameBlockCount; ++b) signatures[b] = blockSignature(static_cast<GameBlock>(b));
    for (auto _ : state) {
        ChunkedSearch search;
        startChunkedSearch(search, signatures, kGameBlockCount);
        for (std::size_t at = 0; at < kCodeSize; at += chunk) {
            const std::size_t n = std::min(chunk, kCodeSize - at);
            std::memcpy(buffer.data() + kChunkRoom, code().data() + at, n);
            searchChunk(search, 0x140000000 + at, buffer.data() + kChunkRoom, n, at == 0);
        }
        benchmark::DoNotOptimize(search.found[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCodeSize));
}

void ScanInPlace(benchmark::State& state) {
    Signature signatures[kGameBlockCount];
    for (std::size_t b = 0; b < kGameBlockCount; ++b) signatures[b] = blockSignature(static_cast<GameBlock>(b));
    for (auto _ : state) {
        const std::uint8_t* found[kGameBlockCount];
        scanRangeMany(ByteRange{code().data(), code().data() + kCodeSize}, signatures, found, kGameBlockCount);
        benchmark::DoNotOptimize(found[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCodeSize));
}

}  // namespace

BENCHMARK(ProbeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchInChunks)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!imageFile().empty()) fs::remove(imageFile(), ignored);
    return 0;
}
