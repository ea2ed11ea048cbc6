// A module with one per-thread literal, loaded and unloaded by the guard tests to
// watch its wipe at thread detach and at process detach.
#include <cstddef>
#include <cstring>

#include "identity/scrambled_literal.h"

namespace {
constexpr auto kProbeText = scramble("probe literal", 0x5d3a96c1e7f24b88ULL);
LUMENWICK_PER_THREAD ThreadLiteral<kProbeText> probe;

// Still this thread's (created) instance: the TLS block outlives the exit calls.
void copyBuffer(void* out) { std::memcpy(out, probe.instance().buffer, sizeof kProbeText.bytes); }
}  // namespace

// Reveals the calling thread's copy and arranges for out to receive its bytes when
// the thread ends, after the wipe (registered first, so it runs last).
extern "C" __declspec(dllexport) const char* probeReveal(unsigned char* out) {
    onThreadExit(copyBuffer, out);
    return probe.instance().reveal();
}

extern "C" __declspec(dllexport) std::size_t probeSize() { return sizeof kProbeText.bytes; }
