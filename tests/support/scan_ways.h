#pragma once
// The ways the scanner can run: every vector path, AVX2 once per walk ("avx2" is
// its one-stream walk), widest first. For the programs that compare or cover them
// all: the scanner's tests, its fuzz target, the benchmark and the Wine measurement.
#include <vector>

#include "game/scanner.h"

struct ScanWay {
    ScanPath path;
    Avx2Walk walk;
    const char* name;
};

inline constexpr ScanWay kScanWays[] = {{ScanPath::avx512, Avx2Walk::automatic, "avx512"},
                                        {ScanPath::avx2, Avx2Walk::oneStream, "avx2"},
                                        {ScanPath::avx2, Avx2Walk::chunkGroups, "avx2 chunk groups"},
                                        {ScanPath::ssse3, Avx2Walk::automatic, "ssse3"},
                                        {ScanPath::sse2, Avx2Walk::automatic, "sse2"}};

// The ways this CPU (under the cap) can run, widest first.
inline std::vector<ScanWay> availableScanWays() {
    std::vector<ScanWay> ways;
    for (const ScanWay& way : kScanWays)
        if (scanPathAvailable(way.path)) ways.push_back(way);
    return ways;
}

// Every vector path, narrowest first.
inline constexpr ScanPath kScanPaths[] = {ScanPath::sse2, ScanPath::ssse3, ScanPath::avx2, ScanPath::avx512};

// The path's name as LUMENWICK_SCAN_CAP takes it.
inline const char* scanPathName(ScanPath path) {
    switch (path) {
        case ScanPath::sse2: return "sse2";
        case ScanPath::ssse3: return "ssse3";
        case ScanPath::avx2: return "avx2";
        case ScanPath::avx512: return "avx512";
        default: return "automatic";
    }
}

inline const char* avx2WalkName(Avx2Walk walk) {
    return walk == Avx2Walk::chunkGroups ? "chunk groups" : walk == Avx2Walk::oneStream ? "one stream" : "automatic";
}

// Pins the way's path and walk; false (and nothing changes) when the path is not
// available here.
inline bool pinScanWay(const ScanWay& way) {
    if (!setScanPath(way.path)) return false;
    setAvx2Walk(way.walk);
    return true;
}
