// The anchor filter on SSE2, which every x86-64 CPU has. SSE2 has no byte
// shuffle, so only the compare filter exists here.
#include "game/scanner_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#include "game/scanner_simd.h"
#include "game/scanner_sse2.h"

void filterLoopSse2(const std::uint8_t* base, std::size_t size, const CompiledGroup& group,
                    const std::uint8_t** results) {
    filterLoop<Sse2>(base, size, group, results);
}
#endif
