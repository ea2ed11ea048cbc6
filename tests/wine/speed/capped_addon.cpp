// Linked only into the test builds of the add-on that the speed measurement loads
// (tests/wine/speed/CMakeLists.txt): before the first frame, caps the scanner's
// choice at LUMENWICK_CAPPED_PATH, as on a CPU without the paths above it, so that
// a machine with AVX-512 also measures the search frame players with AVX2, SSSE3
// or SSE2 get. The shipped add-on has no such object and reads no setting.
#include "game/scanner.h"

#ifndef LUMENWICK_CAPPED_PATH
#error "LUMENWICK_CAPPED_PATH: the highest scan path, sse2, ssse3 or avx2"
#endif

namespace {
[[maybe_unused]] const ScanPath uncappedBefore = capScanPath(ScanPath::LUMENWICK_CAPPED_PATH);
}  // namespace
