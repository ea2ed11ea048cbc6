// What the probe costs against its floor, measured side by side under Wine: the game
// is lumenwick_scan_speed --serve (a process of its own whose image holds 128 MiB of
// Wine's x86-64 code cut into over 500 regions, in which no signature matches), and
// each round times, in an order rotating from round to round, one plain copy of the
// image's readable runs with ReadProcessMemory on one thread at each chunk size, and
// one probe by process id (the program's own code: open, module, region walk,
// copies and search, the blocks) at each chunk size. A measurement, not a test: run
// it on a quiet machine (scripts/probe_speed.sh builds and runs it).
//
//   lumenwick_probe_speed [--rounds N] [--check]
//
// The figure: the probe at its default chunk size (1 MiB) against the best plain copy
// of the same round, the median of the per-round ratios. --check: one round, and the
// probe must have searched every readable byte and found nothing (what CTest runs).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/region_windows.h"
#include "process/probe_process.h"
#include "report/probe_report.h"
#include "timing.h"

#ifndef SERVING_GAME
#error "SERVING_GAME, PROBE_PROGRAM: where the build put them"
#endif

namespace {

struct Run {
    std::uintptr_t begin, end;
};

bool collectRun(ByteRange run, void* runs) {
    static_cast<std::vector<Run>*>(runs)->push_back(
        {reinterpret_cast<std::uintptr_t>(run.begin), reinterpret_cast<std::uintptr_t>(run.end)});
    return true;
}

// The image's readable runs by the add-on's walk: the copy's input, what the probe
// reads, without the walk that finds it.
std::vector<Run> readableRuns(HANDLE process, std::uintptr_t base) {
    std::vector<Run> runs;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(base);
    forEachReadableImageRun(begin, queryProcessRegion, process, collectRun, &runs);
    return runs;
}

// One plain copy of the runs, on this thread, chunk by chunk into one buffer.
bool copyRuns(HANDLE process, const std::vector<Run>& runs, std::size_t chunk, std::vector<std::uint8_t>& buffer) {
    buffer.resize(chunk);
    for (const Run& run : runs)
        for (std::uintptr_t at = run.begin; at < run.end; at += chunk) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uintptr_t>(chunk, run.end - at));
            SIZE_T got = 0;
            if (!ReadProcessMemory(process, reinterpret_cast<const void*>(at), buffer.data(), n, &got) || got != n)
                return false;
        }
    return true;
}

int failures = 0;
void expect(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
        else {
            std::fprintf(stderr, "usage: lumenwick_probe_speed [--rounds N] [--check]\n");
            return 2;
        }
    }
    if (check) rounds = 1;

    child::Serving game(SERVING_GAME, "--serve", 1);
    unsigned long pid = 0;
    if (std::sscanf(game.lines.c_str(), "ready %lu", &pid) != 1) {
        std::fprintf(stderr, "the game did not start: %s\n", game.lines.c_str());
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    ProbeReport report;
    std::string error;
    if (!process || !probeProcessOnce(pid, std::size_t{1} << 20, report, error)) {
        std::fprintf(stderr, "cannot probe the game: %s\n", error.c_str());
        return 1;
    }
    const std::vector<Run> runs = readableRuns(process, static_cast<std::uintptr_t>(report.base));
    std::uint64_t bytes = 0;
    for (const Run& run : runs) bytes += run.end - run.begin;
    std::printf("image: %.1f MiB, %zu regions, %zu readable runs (%.1f MiB); the game is process %lu\n",
                static_cast<double>(report.size) / 1048576.0, report.regions, runs.size(), static_cast<double>(bytes) / 1048576.0,
                pid);

    const std::size_t chunks[] = {std::size_t{64} << 10, std::size_t{256} << 10, std::size_t{1} << 20, std::size_t{4} << 20};
    constexpr std::size_t kChunkSizes = sizeof chunks / sizeof chunks[0];
    constexpr std::size_t kDefault = 2;  // 1 MiB, the probe's own default
    const std::size_t kinds = 2 * kChunkSizes + 1;  // copies, probes, the whole program
    std::vector<std::vector<double>> times(kinds);
    std::vector<double> ratios;
    std::vector<std::uint8_t> buffer;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> took(kinds);
        for (std::size_t i = 0; i < kinds; ++i) {
            const std::size_t kind = (i + static_cast<std::size_t>(round)) % kinds;
            const double start = now();
            if (kind < kChunkSizes) {
                expect(copyRuns(process, runs, chunks[kind], buffer), "the plain copy reads every run");
            } else if (kind < 2 * kChunkSizes) {
                expect(probeProcessOnce(pid, chunks[kind - kChunkSizes], report, error), "the probe runs: " + error);
                if (check) {
                    expect(report.bytesSearched == bytes, "the probe searches every readable byte");
                    for (const BlockFinding& block : report.blocks) expect(!block.matched, "nothing matches");
                    expect(report.regions >= 500, "over 500 regions");
                }
            } else {
                const child::Finished whole = child::run(PROBE_PROGRAM, "--pid " + std::to_string(pid) + " --json");
                expect(whole.started && whole.status == 1, "the program runs and finds nothing: " + whole.err);
            }
            took[kind] = now() - start;
        }
        for (std::size_t kind = 0; kind < kinds; ++kind) times[kind].push_back(took[kind]);
        ratios.push_back(took[kChunkSizes + kDefault] / *std::min_element(took.begin(), took.begin() + kChunkSizes));
    }

    std::printf("rounds: %d (copies and probes in an order rotating from round to round)\n", rounds);
    std::printf("  chunk      plain copy, one thread        probe by process id\n");
    for (std::size_t c = 0; c < kChunkSizes; ++c)
        std::printf("  %5zu KiB  median %7.1f ms, best %7.1f   median %7.1f ms, best %7.1f\n", chunks[c] >> 10,
                    median(times[c]) * 1e3, best(times[c]) * 1e3, median(times[kChunkSizes + c]) * 1e3,
                    best(times[kChunkSizes + c]) * 1e3);
    std::printf("  the program as a whole (lumenwick-probe.exe --pid N --json, Wine's process start included): median %.1f ms\n",
                median(times[2 * kChunkSizes]) * 1e3);
    std::printf("  probe at 1 MiB / best plain copy of the same round, median of the rounds: %.3f\n", median(ratios));
    if (check) std::printf("check: %s\n", failures ? "FAILED" : "the probe searched the whole image and found nothing");
    CloseHandle(process);
    return failures ? 1 : 0;
}
