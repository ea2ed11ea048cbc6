#pragma once
// The ways the scanner can run: every vector path, AVX2 once per walk ("avx2" is
// its one-stream walk), widest first. For the programs that compare or cover them
// all: the scanner's tests, its fuzz target, the benchmark and the Wine measurement.
#include "game/scanner.h"

struct ScanWay {
    ScanPath path;
    Avx2Walk walk;
    const char* name;
};

inline constexpr ScanWay kScanWays[] = {{ScanPath::avx512, Avx2Walk::automatic, "avx512"},
                                        {ScanPath::avx2, Avx2Walk::oneStream, "avx2"},
                                        {ScanPath::avx2, Avx2Walk::chunkGroups, "avx2 chunk groups"},
                                        {ScanPath::sse2, Avx2Walk::automatic, "sse2"}};

// Pins the way's path and walk; false (and nothing changes) when the path is not
// available here.
inline bool pinScanWay(const ScanWay& way) {
    if (!setScanPath(way.path)) return false;
    setAvx2Walk(way.walk);
    return true;
}
