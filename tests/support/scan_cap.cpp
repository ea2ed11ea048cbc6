// Linked into the test programs, fuzz targets and benchmarks, never into the add-on:
// LUMENWICK_SCAN_CAP (sse2, ssse3, avx2, avx512; unset or empty: none) caps the scanner's
// automatic choice as if the CPU had nothing wider, so that one machine proves the
// paths below its best. Read once, before main.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/scanner.h"
#include "scan_ways.h"

namespace {

[[maybe_unused]] const bool scanCapApplied = [] {
    const char* cap = std::getenv("LUMENWICK_SCAN_CAP");
    if (!cap || !*cap) return false;
    for (ScanPath path : kScanPaths) {
        if (std::strcmp(cap, scanPathName(path)) == 0) {
            capScanPath(path);
            return true;
        }
    }
    std::fprintf(stderr,
                 "LUMENWICK_SCAN_CAP=%s: not a scan path (sse2, ssse3, avx2 or avx512; unset or empty for no cap)\n",
                 cap);
    std::fflush(stderr);
    std::_Exit(2);
}();

}  // namespace
